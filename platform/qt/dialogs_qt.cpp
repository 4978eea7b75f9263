// Message boxes and Qt's own file dialogs (not the desktop's native ones, so
// they behave alike everywhere and tests can drive them).
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTreeView>

#include <algorithm>

#include "platform/dialogs.h"
#include "platform/qt/registry.h"

namespace pivora {

using namespace qt;

namespace {

// The program's main window is its window 0.
constexpr WindowId kMainWindow{0};

// Wide enough for the name, size, type and date columns of a folder of
// pictures in each of the program's languages.
constexpr QSize kUsefulFileDialogSize(960, 600);
Size g_fileDialogSize{};  // empty: kUsefulFileDialogSize


// The window the box or dialog belongs to: the active one, else the main window.
QWidget* dialogParent() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    const WindowRecord* main = findWindow(kMainWindow);
    return main ? main->top : nullptr;
}

// File names on this system match letter case exactly; the masks the program
// is given ("*.jpg") are meant to ignore it, so each letter becomes a set.
QString caseInsensitiveMask(const std::u16string& mask) {
    if (mask == u"*.*") return QStringLiteral("*");  // every file, with or without a dot
    QString result;
    for (QChar c : toQString(mask)) {
        if (c.isLetter() && c.toLower() != c.toUpper())
            result += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            result += c;
    }
    return result;
}

// Qt's filter form, "description (mask mask)"; the dialog hides the part in
// parentheses, so the description shows as it was given.
QStringList qtFilters(std::u16string_view filter) {
    QStringList result;
    for (const FileFilter& f : parseFileFilters(filter)) {
        QStringList masks;
        for (const std::u16string& m : f.masks) masks << caseInsensitiveMask(m);
        result << toQString(f.description) + QStringLiteral(" (") + masks.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}

void prepare(QFileDialog& dialog, std::u16string_view filter) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setWindowModality(Qt::ApplicationModal);
    // The name takes the room the size, type and date leave, which are
    // always shown whole, in the language's formats.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        details->setItemDelegate(new LanguageFormatsDelegate(details));
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    QSize size = g_fileDialogSize.width > 0 && g_fileDialogSize.height > 0
                     ? QSize(g_fileDialogSize.width, g_fileDialogSize.height)
                     : kUsefulFileDialogSize;
    const QWidget* parent = dialog.parentWidget();
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size);
    const QStringList filters = qtFilters(filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.size() > 1 ? filters[1] : filters[0]);
    }
}

// The chosen files in the order their names were typed. The dialog selects
// the files it recognises in its list while names are typed and then gives
// them in the list's order; the user's order decides which slot each fills.
QStringList inTypedOrder(const QFileDialog& dialog, const QStringList& chosen) {
    const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) return chosen;
    const QString text = edit->text();
    QStringList names;
    if (text.contains(QLatin1Char('"'))) {
        const QStringList parts = text.split(QLatin1Char('"'));
        for (qsizetype i = 1; i < parts.size(); i += 2) names << parts[i];  // the quoted parts
    } else {
        names << text;
    }
    QStringList typed;
    for (const QString& name : names)
        typed << QDir::cleanPath(QFileInfo(dialog.directory(), name).absoluteFilePath());
    QStringList sortedTyped = typed, sortedChosen = chosen;
    for (QString& path : sortedChosen) path = QDir::cleanPath(path);
    sortedTyped.sort();
    sortedChosen.sort();
    return sortedTyped == sortedChosen ? typed : chosen;
}

void remember(const QFileDialog& dialog) { g_fileDialogSize = {dialog.width(), dialog.height()}; }

}  // namespace

namespace qt {

QString LanguageFormatsDelegate::shownText(const QModelIndex& index) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(index.model());
    if (!files || (index.column() != 1 && index.column() != 3)) return index.data().toString();
    const QLocale language;
    if (index.column() == 3) return language.toString(files->lastModified(index), QLocale::ShortFormat);
    return files->isDir(index) ? QString() : language.formattedDataSize(files->size(index));
}

void LanguageFormatsDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == 1 || index.column() == 3) option->text = shownText(index);
}

}  // namespace qt

void setFileDialogSize(Size size) { g_fileDialogSize = size; }

Size fileDialogSize() { return g_fileDialogSize; }

std::vector<FileFilter> parseFileFilters(std::u16string_view filter) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = filter.find(u'|', start);
        parts.emplace_back(filter.substr(start, bar == std::u16string_view::npos ? bar : bar - start));
        if (bar == std::u16string_view::npos) break;
        start = bar + 1;
    }
    std::vector<FileFilter> result;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        FileFilter f{parts[i], {}};
        std::u16string_view masks = parts[i + 1];
        std::size_t from = 0;
        for (;;) {
            const std::size_t semicolon = masks.find(u';', from);
            std::u16string_view mask = masks.substr(from, semicolon == std::u16string_view::npos ? semicolon
                                                                                                : semicolon - from);
            while (!mask.empty() && mask.front() == u' ') mask.remove_prefix(1);
            while (!mask.empty() && mask.back() == u' ') mask.remove_suffix(1);
            if (!mask.empty()) f.masks.emplace_back(mask);
            if (semicolon == std::u16string_view::npos) break;
            from = semicolon + 1;
        }
        if (!f.masks.empty()) result.push_back(std::move(f));
    }
    return result;
}

bool showMessage(MessageKind kind, std::u16string_view text) {
    const bool question = kind == MessageKind::Question;
    QMessageBox box(kind == MessageKind::Information ? QMessageBox::Information : QMessageBox::Warning,
                    toQString(kMessageBoxTitle), toQString(text),
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, dialogParent());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
    const int answer = box.exec();
    return answer == (question ? QMessageBox::Yes : QMessageBox::Ok);
}

bool showRefusalWithChoice(std::u16string_view text, std::u16string_view secondButton) {
    QMessageBox box(QMessageBox::Warning, toQString(kMessageBoxTitle), toQString(text), QMessageBox::Ok,
                    dialogParent());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* second = box.addButton(toQString(secondButton), QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == second;
}

std::vector<std::u16string> chooseFilesToOpen(std::u16string_view title, std::u16string_view filter,
                                              std::u16string_view startFolder) {
    QFileDialog dialog(dialogParent(), toQString(title));
    prepare(dialog, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (!startFolder.empty()) dialog.setDirectory(toQString(startFolder));
    std::vector<std::u16string> result;
    const int answer = dialog.exec();
    remember(dialog);
    if (answer != QDialog::Accepted) return result;
    for (const QString& path : inTypedOrder(dialog, dialog.selectedFiles())) result.push_back(fromQString(path));
    return result;
}

std::u16string chooseFileToSave(std::u16string_view title, std::u16string_view filter,
                                std::u16string_view proposedName, std::u16string_view startFolder) {
    QFileDialog dialog(dialogParent(), toQString(title));
    prepare(dialog, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!startFolder.empty()) dialog.setDirectory(toQString(startFolder));
    if (!proposedName.empty()) dialog.selectFile(toQString(proposedName));
    const int answer = dialog.exec();
    remember(dialog);
    if (answer != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? std::u16string() : fromQString(chosen.front());
}

}  // namespace pivora
