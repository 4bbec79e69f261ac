/*
 * Asks for a path to save to with a modal file dialog, and turns Qt's date and time into a std::tm
 * of local time. Paths pass through QFile's name encoding on the way in and out, and one chosen
 * under the HTML filter goes through AsHtmlPath() too. Both clock functions share one conversion,
 * so the present and a given moment are filled in alike.
 */
#include "console/qt/save_dialog_qt.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>

#include "console/view/view_save.h"

namespace kc {
namespace {

// The platform may name a documents folder that does not exist; the home folder is taken then.
QString FirstFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

}  // namespace

std::optional<std::filesystem::path> ShowSaveDialog(QWidget& parent,
                                                    const std::filesystem::path& folder,
                                                    const std::string& name) {
  const QString start = folder.empty() ? FirstFolder() : QFile::decodeName(folder.c_str());
  // On the heap, as a child of the view: were the view to go during the dialog's loop, it would
  // take a dialog on the stack with it, twice.
  QPointer<QFileDialog> dialog = new QFileDialog(&parent, QStringLiteral("Save As"), start);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // Kept in a variable because the filter picked is recognised after the loop by comparing its
  // whole text.
  const QString html = QStringLiteral("HTML with colours (*.html *.htm)");
  dialog->setNameFilters(
      {QStringLiteral("Text files (*.txt)"), html, QStringLiteral("All files (*)")});
  dialog->setDefaultSuffix(QStringLiteral("txt"));
  dialog->selectFile(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  // Without a display there is no desktop's dialog to ask for: Qt's own, the same everywhere.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    dialog->setOption(QFileDialog::DontUseNativeDialog);
  }
  const QPointer<QWidget> alive(&parent);
  const int result = dialog->exec();
  // Tested before the dialog is touched, since as a child it was deleted with the parent.
  if (alive.isNull()) return std::nullopt;
  std::optional<std::filesystem::path> path;
  const QStringList chosen = dialog->selectedFiles();
  if (result == QDialog::Accepted && !chosen.isEmpty()) {
    path = std::filesystem::path(QFile::encodeName(chosen.first()).toStdString());
    // The default suffix stays txt under each filter, so a bare `log` chosen as HTML may arrive
    // here as `log.txt`; AsHtmlPath() settles the name.
    if (dialog->selectedNameFilter() == html) path = AsHtmlPath(*path);
  }
  delete dialog.data();
  return path;
}

namespace {

// std::tm counts years from 1900, and months and days of the year from 0. Its week starts with
// Sunday as 0, where Qt has Monday as 1 and Sunday as 7: for a Sunday in March, month 3 becomes 2
// and weekday 7 becomes 0.
std::tm TmOf(const QDateTime& time) {
  std::tm local{};
  local.tm_year = time.date().year() - 1900;
  local.tm_mon = time.date().month() - 1;
  local.tm_mday = time.date().day();
  local.tm_hour = time.time().hour();
  local.tm_min = time.time().minute();
  local.tm_sec = time.time().second();
  local.tm_wday = time.date().dayOfWeek() % 7;
  local.tm_yday = time.date().dayOfYear() - 1;
  local.tm_isdst = time.isDaylightTime() ? 1 : 0;
  return local;
}

}  // namespace

std::tm LocalTimeNow() { return TmOf(QDateTime::currentDateTime()); }

std::tm LocalTimeAt(std::chrono::system_clock::time_point when) {
  // Qt and the system clock count from the same epoch, so the number carries over as it is;
  // fromMSecsSinceEpoch() then gives local time.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  return TmOf(QDateTime::fromMSecsSinceEpoch(ms.count()));
}

}  // namespace kc
