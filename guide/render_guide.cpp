// pivora-guide-render: makes one user guide, an A4 PDF, from its source (a
// front matter and Markdown, see guide_source.h), the language file whose
// texts fill the {tKEY} placeholders, and the window pictures.
//
// The guide is laid out by QTextDocument in units of 1/96 inch and painted
// page by page into a QPdfWriter, so the text stays text. A first page holds
// the title and the contents with the page of every chapter and section;
// headings, pictures, messages and lead-in lines stay on the page of what
// follows them.
//
//   pivora-guide-render --languages DIR --language en_GB --source en.md
//                       --pictures DIR --version 1.0 --output "Pivora Builder en.pdf"
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QAbstractTextDocumentLayout>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "guide/guide_source.h"
#include "guide/tool_environment.h"
#include "localization/language_loading.h"
#include "localization/string_table.h"

namespace pivora::guide {
namespace {

// Page geometry, in layout units of 1/96 inch.
constexpr qreal kUnitsPerMm = 96.0 / 25.4;
constexpr qreal kPageWidth = 210.0 * kUnitsPerMm;
constexpr qreal kPageHeight = 297.0 * kUnitsPerMm;
constexpr qreal kMarginLeft = 24.0 * kUnitsPerMm;
constexpr qreal kMarginRight = 24.0 * kUnitsPerMm;
constexpr qreal kMarginTop = 22.0 * kUnitsPerMm;
constexpr qreal kMarginBottom = 24.0 * kUnitsPerMm;
constexpr qreal kTextWidth = kPageWidth - kMarginLeft - kMarginRight;
constexpr qreal kFooterBaseline = kPageHeight - 12.0 * kUnitsPerMm;
constexpr qreal kPointsToUnits = 96.0 / 72.0;

// Both families come with fonts-liberation, which ./dev installs; a missing
// one would be replaced silently by whatever fontconfig finds.
const QString kTextFamily = QStringLiteral("Liberation Sans");
const QString kCodeFamily = QStringLiteral("Liberation Mono");
constexpr qreal kTextPoints = 10.0;
constexpr qreal kCodePoints = 8.5;

const QColor kInk(0x1c, 0x1f, 0x23);
const QColor kAccent(0x1b, 0x4f, 0x72);
const QColor kQuiet(0x5f, 0x66, 0x6d);
const QColor kCodeBackground(0xf1, 0xf3, 0xf5);
const QColor kMessageBackground(0xec, 0xf3, 0xf9);
const QColor kRule(0xc4, 0xcb, 0xd2);

struct Options {
    QString languagesFolder;
    QString languageId;
    QString source;
    QString picturesFolder;
    QString version;
    QString output;
};

// Whatever keeps the guide from being right stops the tool, and with it the
// build, with the reason.
struct Failure {
    QString message;
};
[[noreturn]] void fail(const QString& message) { throw Failure{message}; }

Options parseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a user guide into an A4 PDF."));
    parser.addHelpOption();
    const QCommandLineOption languages(QStringLiteral("languages"), QStringLiteral("folder of the language files"),
                                       QStringLiteral("folder"));
    const QCommandLineOption language(QStringLiteral("language"), QStringLiteral("language file id, e.g. en_GB"),
                                      QStringLiteral("id"));
    const QCommandLineOption source(QStringLiteral("source"), QStringLiteral("the guide's source"),
                                    QStringLiteral("file"));
    const QCommandLineOption pictures(QStringLiteral("pictures"), QStringLiteral("folder of the window pictures"),
                                      QStringLiteral("folder"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("the program's version"),
                                     QStringLiteral("version"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("the PDF to write"),
                                    QStringLiteral("file"));
    parser.addOptions({languages, language, source, pictures, version, output});
    parser.process(app);
    Options o{parser.value(languages), parser.value(language), parser.value(source),
              parser.value(pictures),  parser.value(version),  parser.value(output)};
    if (o.languagesFolder.isEmpty() || o.languageId.isEmpty() || o.source.isEmpty() || o.picturesFolder.isEmpty() ||
        o.version.isEmpty() || o.output.isEmpty())
        fail(QStringLiteral("--languages, --language, --source, --pictures, --version and --output are all needed"));
    return o;
}

QString fromU16(const std::u16string& text) { return QString::fromStdU16String(text); }

// ---------------------------------------------------------------- formats

QFont textFont(qreal points, bool bold = false) {
    QFont font(kTextFamily);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Lines of running text all take the same height, also where a code span
// with its taller font sits in them.
void setTextLineHeight(QTextBlockFormat& format, qreal factor) {
    format.setLineHeight(QFontMetricsF(textFont(kTextPoints)).lineSpacing() * factor, QTextBlockFormat::FixedHeight);
}

void mergeBlockCharFormat(const QTextBlock& block, const QTextCharFormat& format) {
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
    cursor.mergeBlockCharFormat(format);
}

bool isCode(const QTextBlock& block) { return block.blockFormat().hasProperty(QTextFormat::BlockCodeFence); }
bool isQuote(const QTextBlock& block) { return block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel) > 0; }
int headingLevel(const QTextBlock& block) { return block.blockFormat().headingLevel(); }

// A paragraph that holds one picture and nothing else.
bool isPicture(const QTextBlock& block) {
    if (block.text() != QString(QChar::ObjectReplacementCharacter)) return false;
    return block.begin().fragment().charFormat().isImageFormat();
}

QTextTable* tableOf(const QTextBlock& block) {
    return qobject_cast<QTextTable*>(block.document()->frameAt(block.position()));
}

void styleHeading(const QTextBlock& block) {
    const int level = headingLevel(block);
    QTextBlockFormat b = block.blockFormat();
    QTextCharFormat c;
    c.setFontFamilies({kTextFamily});
    c.setFontWeight(QFont::Bold);
    c.setForeground(kAccent);
    c.setProperty(QTextFormat::FontSizeAdjustment, 0);
    switch (level) {
    case 1:
        c.setFontPointSize(18);
        b.setTopMargin(22);
        b.setBottomMargin(10);
        break;
    case 2:
        c.setFontPointSize(13);
        b.setTopMargin(16);
        b.setBottomMargin(6);
        break;
    default:
        c.setFontPointSize(11);
        b.setTopMargin(12);
        b.setBottomMargin(4);
        break;
    }
    b.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
    QTextCursor(block).setBlockFormat(b);
    mergeBlockCharFormat(block, c);
}

// Code keeps its lines as written, in the code font; the box round it
// comes from boxBlocks.
void styleCode(const QTextBlock& block) {
    QTextCharFormat c;
    c.setFontFamilies({kCodeFamily});
    c.setFontPointSize(kCodePoints);
    c.setFontFixedPitch(true);
    mergeBlockCharFormat(block, c);
}

// Code spans in running text: the code font, a shade behind it.
void styleInlineCode(QTextDocument& doc) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (isCode(block)) continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            if (!f.fontFixedPitch() && !f.fontFamilies().toStringList().contains(QStringLiteral("monospace")))
                continue;
            QTextCursor cursor(&doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            QTextCharFormat c;
            c.setFontFamilies({kCodeFamily});
            c.setFontPointSize(kCodePoints + 0.5);
            c.setBackground(kCodeBackground);
            cursor.mergeCharFormat(c);
        }
    }
}

void styleParagraph(const QTextBlock& block) {
    QTextBlockFormat b = block.blockFormat();
    setTextLineHeight(b, 1.18);
    if (!block.textList()) {
        b.setTopMargin(0);
        b.setBottomMargin(7);
    } else {
        b.setTopMargin(0);
        // The last item of a list keeps a paragraph's distance to what follows.
        b.setBottomMargin(block.next().textList() == block.textList() ? 3 : 7);
    }
    QTextCursor(block).setBlockFormat(b);
}

// A table from the Markdown: hairlines, a shaded header row, the full width.
void styleTable(QTextTable* table) {
    QTextTableFormat f = table->format();
    f.setBorder(0.6);
    f.setBorderBrush(kRule);
    f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    f.setBorderCollapse(true);
    f.setCellSpacing(0);
    f.setCellPadding(4);
    f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    f.setHeaderRowCount(1);
    f.setTopMargin(4);
    f.setBottomMargin(10);
    table->setFormat(f);
    // A table right after code comes from the import with an empty first
    // line in its first cell.
    for (int row = 0; row < table->rows(); ++row)
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            QTextCursor first = cell.firstCursorPosition();
            if (first.block().text().isEmpty() && first.block() != cell.lastCursorPosition().block())
                first.deleteChar();
        }
    for (int column = 0; column < table->columns(); ++column) {
        QTextTableCell cell = table->cellAt(0, column);
        QTextCharFormat c = cell.format();
        c.setBackground(kCodeBackground);
        cell.setFormat(c);
        QTextCursor heading = cell.firstCursorPosition();
        heading.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        heading.mergeCharFormat(bold);
    }
    for (int row = 0; row < table->rows(); ++row)
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            for (auto it = cell.begin(); !it.atEnd(); ++it) {
                const QTextBlock block = it.currentBlock();
                if (!block.isValid()) continue;
                QTextBlockFormat b = block.blockFormat();
                b.setTopMargin(0);
                b.setBottomMargin(0);
                setTextLineHeight(b, 1.1);
                QTextCursor(block).setBlockFormat(b);
            }
        }
}

// What a box holds, kept in its table's format.
constexpr int kBoxProperty = QTextFormat::UserProperty + 1;
enum class Box { None, Message, Code };

Box boxOf(const QTextTable* table) {
    return table ? static_cast<Box>(table->format().intProperty(kBoxProperty)) : Box::None;
}

// A run of blocks becomes a shaded box, a table of one cell: a message the
// program shows (a quote in the source) with a bar in the accent colour at
// its left, or a piece of code.
void boxBlocks(QTextDocument& doc, Box kind, bool (*belongs)(const QTextBlock&)) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!belongs(block) || tableOf(block)) continue;
        QTextBlock last = block;
        while (belongs(last.next()) && !tableOf(last.next())) last = last.next();

        QTextCursor cut(&doc);
        cut.setPosition(block.position());
        cut.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
        const QTextDocumentFragment content = cut.selection();
        cut.removeSelectedText();
        cut.setBlockFormat(QTextBlockFormat());

        QTextTableFormat box;
        box.setBorder(0);
        box.setCellSpacing(0);
        box.setCellPadding(0);
        box.setBorderCollapse(true);
        box.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        box.setTopMargin(kind == Box::Code ? 3 : 2);
        box.setBottomMargin(kind == Box::Code ? 9 : 6);
        box.setProperty(kBoxProperty, static_cast<int>(kind));
        QTextTable* table = cut.insertTable(1, 1, box);
        QTextTableCell cell = table->cellAt(0, 0);
        QTextTableCellFormat f = cell.format().toTableCellFormat();
        f.setTopBorder(0);
        f.setBottomBorder(0);
        f.setRightBorder(0);
        f.setLeftBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        if (kind == Box::Message) {
            f.setBackground(kMessageBackground);
            f.setLeftBorder(3);
            f.setLeftBorderBrush(kAccent);
        } else {
            f.setBackground(kCodeBackground);
            f.setLeftBorder(1);
            f.setLeftBorderBrush(kRule);
        }
        f.setLeftPadding(9);
        f.setRightPadding(8);
        f.setTopPadding(kind == Box::Code ? 6 : 5);
        f.setBottomPadding(kind == Box::Code ? 6 : 5);
        cell.setFormat(f);
        cell.firstCursorPosition().insertFragment(content);
        for (auto it = cell.begin(); !it.atEnd(); ++it) {
            const QTextBlock inner = it.currentBlock();
            if (!inner.isValid()) continue;
            QTextBlockFormat b = inner.blockFormat();
            b.clearProperty(QTextFormat::BlockQuoteLevel);
            b.clearBackground();
            b.setLeftMargin(0);
            b.setRightMargin(0);
            b.setTopMargin(0);
            b.setBottomMargin(kind == Box::Message && inner != cell.lastCursorPosition().block() ? 5 : 0);
            b.setIndent(0);
            if (kind == Box::Code)
                b.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
            else
                setTextLineHeight(b, 1.18);
            QTextCursor(inner).setBlockFormat(b);
        }
        block = table->lastCursorPosition().block();
    }
}

// ------------------------------------------------------------- placeholders

// Every {tKEY} becomes the language's text for the key, in the format of the
// text around it; keys the language lacks are returned.
QStringList fillLanguageTexts(QTextDocument& doc, const StringTable& table) {
    static const QRegularExpression placeholder(QStringLiteral("\\{(t[A-Za-z]+)\\}"));
    QStringList missing;
    QTextCursor cursor(&doc);
    while (!(cursor = doc.find(placeholder, cursor)).isNull()) {
        const QString selected = cursor.selectedText();
        const QString key = selected.mid(1, selected.size() - 2);
        const QString text = fromU16(table.lookup(key.toStdU16String()));
        if (text.isEmpty()) missing.push_back(key);
        QTextCursor at(&doc);
        at.setPosition(cursor.selectionStart() + 1);
        cursor.insertText(text, at.charFormat());
    }
    missing.removeDuplicates();
    return missing;
}

// ---------------------------------------------------------------- pictures

// Each picture in the guide, from the pictures folder, at the width of the
// text or its own when smaller, with a hairline round it.
QStringList placePictures(QTextDocument& doc, const QString& folder, int& placed) {
    QStringList missing;
    placed = 0;
    // Found first and changed after, so that no fragment changes under the
    // walk through the text.
    struct Found {
        int position;
        QTextImageFormat format;
    };
    std::vector<Found> found;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                found.push_back({it.fragment().position(), it.fragment().charFormat().toImageFormat()});
    for (Found& f : found) {
        const QString name = f.format.name();
        QImage picture(QDir(folder).filePath(name));
        if (picture.isNull()) {
            missing.push_back(name);
            continue;
        }
        picture = picture.convertToFormat(QImage::Format_RGB32);
        {
            QPainter frame(&picture);
            frame.setPen(QPen(kRule, 1));
            frame.drawRect(QRectF(0.5, 0.5, picture.width() - 1, picture.height() - 1));
        }
        doc.addResource(QTextDocument::ImageResource, QUrl(name), picture);
        ++placed;
        const qreal width = std::min<qreal>(picture.width(), kTextWidth);
        f.format.setWidth(width);
        f.format.setHeight(width * picture.height() / picture.width());
        QTextCursor cursor(&doc);
        cursor.setPosition(f.position);
        cursor.setPosition(f.position + 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(f.format);
    }
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (isPicture(block)) {
            QTextBlockFormat b = block.blockFormat();
            b.setAlignment(Qt::AlignHCenter);
            b.setTopMargin(4);
            b.setBottomMargin(3);
            b.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
            QTextCursor(block).setBlockFormat(b);
            // The paragraph after a picture is its caption.
            const QTextBlock caption = block.next();
            if (caption.isValid() && !headingLevel(caption) && !isPicture(caption)) {
                QTextBlockFormat cb = caption.blockFormat();
                cb.setAlignment(Qt::AlignHCenter);
                cb.setBottomMargin(12);
                QTextCursor(caption).setBlockFormat(cb);
                QTextCharFormat c;
                c.setFontItalic(true);
                c.setFontPointSize(9);
                c.setForeground(kQuiet);
                mergeBlockCharFormat(caption, c);
            }
        }
    }
    return missing;
}

// ------------------------------------------------------------- pagination

void setUpPages(QTextDocument& doc) {
    doc.setDefaultFont(textFont(kTextPoints));
    doc.setUseDesignMetrics(true);
    QTextFrameFormat root = doc.rootFrame()->frameFormat();
    root.setLeftMargin(kMarginLeft);
    root.setRightMargin(kMarginRight);
    root.setTopMargin(kMarginTop);
    root.setBottomMargin(kMarginBottom);
    doc.rootFrame()->setFrameFormat(root);
    doc.setPageSize(QSizeF(kPageWidth, kPageHeight));
}

// The page (from 0) on which the block's line lies.
int pageOfLine(const QTextBlock& block, int line) {
    const QRectF where = block.document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    qreal y = where.top();
    if (layout && layout->lineCount() > 0) {
        const QTextLine l = layout->lineAt(std::clamp(line, 0, layout->lineCount() - 1));
        y += l.y() + l.height() / 2;
    }
    return static_cast<int>(std::floor(y / kPageHeight));
}
int firstPage(const QTextBlock& block) { return pageOfLine(block, 0); }
int lastPage(const QTextBlock& block) { return pageOfLine(block, block.layout() ? block.layout()->lineCount() - 1 : 0); }

// Blocks that belong on the page of the block after them.
// The empty blocks that the text structure keeps before and after each
// table; they take no room (collapseFillers) and are passed over here.
bool isFiller(const QTextBlock& block) {
    return block.isValid() && block.text().isEmpty() && !tableOf(block) && !headingLevel(block) && !block.textList();
}
QTextBlock following(const QTextBlock& block) {
    QTextBlock next = block.next();
    while (isFiller(next)) next = next.next();
    return next;
}
QTextBlock preceding(const QTextBlock& block) {
    QTextBlock previous = block.previous();
    while (isFiller(previous)) previous = previous.previous();
    return previous;
}

void collapseFillers(QTextDocument& doc) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!isFiller(block)) continue;
        QTextBlockFormat b = block.blockFormat();
        b.setTopMargin(0);
        b.setBottomMargin(0);
        b.setLineHeight(0, QTextBlockFormat::FixedHeight);
        QTextCursor(block).setBlockFormat(b);
    }
}

bool keepsWithNext(const QTextBlock& block) {
    const QTextBlock next = following(block);
    if (!next.isValid()) return false;
    if (headingLevel(block) > 0 || isPicture(block)) return true;
    if (const QTextTable* table = tableOf(block)) {
        // A message stays with its explanation, code with itself; a table of
        // the source may run over a page.
        const Box box = boxOf(table);
        return box == Box::Message || (box == Box::Code && tableOf(next) == table);
    }
    // A lead-in to a list, a piece of code or a table.
    return block.text().trimmed().endsWith(QLatin1Char(':')) &&
           (next.textList() || isCode(next) || isPicture(next) || tableOf(next) != nullptr);
}

// Starts the block (or the table it lies in) on a new page; false when it
// already does.
bool breakBefore(const QTextBlock& block) {
    if (QTextTable* table = tableOf(block)) {
        QTextTableFormat f = table->format();
        if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) return false;
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        table->setFormat(f);
        return true;
    }
    QTextBlockFormat f = block.blockFormat();
    if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) return false;
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(block).setBlockFormat(f);
    return true;
}

// Moves what should stay with its next block onto the next page, until
// nothing is left apart. Each block moves once at most, so this ends.
void keepTogether(QTextDocument& doc) {
    for (bool moved = true; moved;) {
        moved = false;
        for (QTextBlock block = doc.begin(); block.isValid() && !moved; block = block.next()) {
            // Such a block stays whole, too.
            if (!keepsWithNext(block) ||
                (lastPage(block) == firstPage(following(block)) && firstPage(block) == lastPage(block)))
                continue;
            // A run of blocks that keep together moves from its first block,
            // so that it stays whole (a heading, its lead-in, a picture).
            QTextBlock first = block;
            while (preceding(first).isValid() && keepsWithNext(preceding(first))) first = preceding(first);
            moved = breakBefore(first);
            // The layout after a table that changed is not always redone
            // in full: lay out everything again.
            if (moved) doc.markContentsDirty(0, doc.characterCount());
        }
    }
}

// ------------------------------------------------------- title and contents

struct Heading {
    QTextBlock block;
    int level = 0;
    QString number;  // "3", "3.2"
    QString text;
};

// Numbers the chapters (level 1) and sections (level 2) in the text.
std::vector<Heading> numberHeadings(QTextDocument& doc) {
    std::vector<Heading> headings;
    int chapter = 0, section = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const int level = headingLevel(block);
        if (level < 1 || level > 2) continue;
        QString number;
        if (level == 1) {
            ++chapter;
            section = 0;
            number = QString::number(chapter);
        } else {
            ++section;
            number = QStringLiteral("%1.%2").arg(chapter).arg(section);
        }
        const QString text = block.text();
        QTextCursor cursor(block);
        cursor.insertText(number + QStringLiteral("  "));
        headings.push_back({block, level, number, text});
    }
    return headings;
}

struct FrontMatter {
    std::vector<QTextBlock> entries;  // one per heading, its page number after the tab
};

// The first page: the program's name, the guide's title, the version, then
// the contents with a placeholder page number per heading.
FrontMatter buildFrontMatter(QTextDocument& front, const GuideSource& source, const QString& version,
                             const std::vector<Heading>& headings) {
    setUpPages(front);
    QTextCursor cursor(&front);
    const auto paragraph = [&](const QString& text, const QTextCharFormat& c, qreal top, qreal bottom,
                               bool first = false) {
        QTextBlockFormat b;
        b.setTopMargin(top);
        b.setBottomMargin(bottom);
        if (first)
            cursor.setBlockFormat(b);
        else
            cursor.insertBlock(b);
        cursor.setBlockCharFormat(c);
        cursor.insertText(text, c);
    };
    QTextCharFormat name;
    name.setFont(textFont(30, true));
    name.setForeground(kAccent);
    paragraph(QStringLiteral("Pivora Builder"), name, 40, 4, true);
    QTextCharFormat title;
    title.setFont(textFont(17));
    title.setForeground(kInk);
    paragraph(source.setting(QStringLiteral("title")), title, 0, 6);
    QTextCharFormat edition;
    edition.setFont(textFont(10));
    edition.setForeground(kQuiet);
    paragraph(QString(source.setting(QStringLiteral("edition"))).replace(QStringLiteral("{version}"), version),
              edition, 0, 36);
    QTextCharFormat contents;
    contents.setFont(textFont(15, true));
    contents.setForeground(kAccent);
    paragraph(source.setting(QStringLiteral("contents")), contents, 0, 10);

    FrontMatter matter;
    for (const Heading& h : headings) {
        QTextBlockFormat b;
        const qreal indent = h.level == 1 ? 0 : 22;
        // Tab positions count from the block's margin; a stop right at the
        // edge would wrap the number onto a line of its own.
        b.setTabPositions({QTextOption::Tab(kTextWidth - indent - 2, QTextOption::RightTab)});
        b.setLeftMargin(indent);
        b.setTopMargin(h.level == 1 ? 7 : 1);
        b.setBottomMargin(1);
        cursor.insertBlock(b);
        QTextCharFormat c;
        c.setFont(textFont(h.level == 1 ? 10.5 : 10, h.level == 1));
        c.setForeground(kInk);
        cursor.setBlockCharFormat(c);
        cursor.insertText(h.number + QStringLiteral("  ") + h.text + QStringLiteral("\t00"), c);
        matter.entries.push_back(cursor.block());
    }
    return matter;
}

void setEntryPage(const QTextBlock& entry, int page) {
    QTextCursor cursor(entry);
    const int tab = static_cast<int>(entry.text().lastIndexOf(QLatin1Char('\t')));
    cursor.setPosition(entry.position() + tab + 1);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(QString::number(page));
}

// ------------------------------------------------------------------ checks

// Characters that neither the guide's fonts nor the fonts the toolkit falls
// back on can draw would come out as empty boxes.
QStringList missingGlyphs(const QTextDocument& doc) {
    QStringList missing;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat()) continue;
            const QFont font = fragment.charFormat().font().resolve(doc.defaultFont());
            const QFontMetricsF metrics(font);
            const QString text = fragment.text();
            for (char32_t c : text.toUcs4()) {
                if (c == '\t' || c == 0xFFFC || c == 0x2028 || c == 0x2029 || c == 0xA0) continue;
                if (!metrics.inFontUcs4(c)) {
                    const QString entry = QStringLiteral("U+%1 in %2 (\"%3\")")
                                              .arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'))
                                              .arg(font.family(), fragment.text().left(40));
                    if (!missing.contains(entry)) missing.push_back(entry);
                }
            }
        }
    }
    return missing;
}

void requireFonts() {
    for (const QString& family : {kTextFamily, kCodeFamily}) {
        const QFontInfo info(QFont(family, 10));
        if (info.family() != family)
            fail(QStringLiteral("the font \"%1\" is missing (it comes with Debian's fonts-liberation); "
                                "fontconfig offers \"%2\" instead")
                     .arg(family, info.family()));
    }
}

// ---------------------------------------------------------------- painting

void paintPages(QPdfWriter& writer, QPainter& painter, const QTextDocument& doc, int firstNumber, bool& first) {
    QFont footer(kTextFamily);
    footer.setPixelSize(qRound(9 * kPointsToUnits));
    for (int page = 0; page < doc.pageCount(); ++page) {
        if (!first) writer.newPage();
        first = false;
        painter.save();
        const QRectF view(0, page * kPageHeight, kPageWidth, kPageHeight);
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        context.palette.setColor(QPalette::Text, kInk);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
        const int number = firstNumber + page;
        if (number > 1) {
            painter.setFont(footer);
            painter.setPen(kQuiet);
            painter.drawText(QRectF(0, kFooterBaseline - 14, kPageWidth, 20), Qt::AlignHCenter | Qt::AlignBottom,
                             QString::number(number));
        }
    }
}

void writePdf(const QString& output, const QString& title, const QTextDocument& front, const QTextDocument& body) {
    // Written beside the target and renamed over it when complete, so that a
    // failed run leaves no half-written guide that looks up to date.
    const QString partial = output + QStringLiteral(".part");
    {
        QPdfWriter writer(partial);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        writer.setResolution(1200);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Pivora Builder"));
        QPainter painter;
        if (!painter.begin(&writer)) fail(QStringLiteral("cannot write %1").arg(partial));
        // Window pictures keep every pixel: their text must stay readable.
        painter.setRenderHint(QPainter::LosslessImageRendering);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal scale = writer.resolution() / 96.0;
        painter.scale(scale, scale);
        bool first = true;
        paintPages(writer, painter, front, 1, first);
        paintPages(writer, painter, body, front.pageCount() + 1, first);
        if (!painter.end()) fail(QStringLiteral("cannot write %1").arg(partial));
    }
    QFile::remove(output);
    if (!QFile::rename(partial, output)) fail(QStringLiteral("cannot rename %1 to %2").arg(partial, output));
}

int run(const Options& options) {
    requireFonts();

    StringTable table;
    if (!loadLanguage(options.languagesFolder.toStdU16String(), options.languageId.toStdU16String(), table))
        fail(QStringLiteral("cannot read the language %1 in %2").arg(options.languageId, options.languagesFolder));

    QString error;
    const std::optional<GuideSource> source = readGuideSource(options.source, &error);
    if (!source) fail(error);
    if (const QStringList missing =
            missingSettings(*source, {QStringLiteral("title"), QStringLiteral("edition"), QStringLiteral("contents")});
        !missing.isEmpty())
        fail(QStringLiteral("%1: the front matter lacks %2").arg(options.source, missing.join(QStringLiteral(", "))));

    QTextDocument body;
    body.setMarkdown(source->markdown, QTextDocument::MarkdownDialectGitHub);
    // After the import, which starts from an empty document.
    setUpPages(body);
    if (const QStringList missing = fillLanguageTexts(body, table); !missing.isEmpty())
        fail(QStringLiteral("%1: the language %2 has no text for %3")
                 .arg(options.source, options.languageId, missing.join(QStringLiteral(", "))));

    for (QTextBlock block = body.begin(); block.isValid(); block = block.next())
        if (isCode(block)) styleCode(block);
    boxBlocks(body, Box::Message, isQuote);
    boxBlocks(body, Box::Code, isCode);
    for (QTextBlock block = body.begin(); block.isValid(); block = block.next()) {
        if (headingLevel(block) > 0)
            styleHeading(block);
        else if (!tableOf(block))
            styleParagraph(block);
    }
    for (QTextFrame* frame : body.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (table && boxOf(table) == Box::None) styleTable(table);
    }
    styleInlineCode(body);
    collapseFillers(body);
    int placed = 0;
    if (const QStringList missing = placePictures(body, options.picturesFolder, placed); !missing.isEmpty())
        fail(QStringLiteral("%1: no picture %2 in %3")
                 .arg(options.source, missing.join(QStringLiteral(", ")), options.picturesFolder));
    // The Markdown import drops a picture without a description.
    if (placed != source->markdown.count(QStringLiteral("![")))
        fail(options.source + QStringLiteral(": every picture needs a description: ![description](file.png)"));

    const std::vector<Heading> headings = numberHeadings(body);
    if (headings.empty()) fail(options.source + QStringLiteral(": the guide has no headings"));
    // The first chapter opens the body; nothing before it would be in the contents.
    if (body.begin() != headings.front().block)
        fail(options.source + QStringLiteral(": the guide must begin with a heading"));
    keepTogether(body);

    QTextDocument front;
    const FrontMatter matter = buildFrontMatter(front, *source, options.version, headings);
    const int frontPages = front.pageCount();
    for (std::size_t i = 0; i < headings.size(); ++i)
        setEntryPage(matter.entries[i], frontPages + firstPage(headings[i].block) + 1);
    if (front.pageCount() != frontPages) fail(QStringLiteral("the contents changed their length when numbered"));

    QStringList glyphs = missingGlyphs(front);
    glyphs += missingGlyphs(body);
    if (!glyphs.isEmpty())
        fail(QStringLiteral("no glyph for %1").arg(glyphs.join(QStringLiteral("; "))));

    writePdf(options.output,
             QStringLiteral("Pivora Builder – ") + source->setting(QStringLiteral("title")), front, body);
    std::printf("%s: %d pages\n", QFileInfo(options.output).fileName().toLocal8Bit().constData(),
                frontPages + body.pageCount());
    return 0;
}

}  // namespace
}  // namespace pivora::guide

int main(int argc, char** argv) {
    using namespace pivora::guide;
    // Laid out in units of 1/96 inch whatever screen the platform reports;
    // the offscreen platform needs no display.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    const PrivateRuntimeFolder runtime;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        return run(parseOptions(app));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "pivora-guide-render: %s\n", failure.message.toLocal8Bit().constData());
        return 1;
    }
}
