#include "bookdocument.h"

#include "bookimport.h"
#include "bookmarkup.h"

#include <QAbstractTextDocumentLayout>
#include <QAbstractUndoItem>
#include <QBrush>
#include <QFont>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <array>
#include <utility>

TColor ToTColor(const QColor &color)
{
    const QRgb rgb = color.rgb();
    return TColor(qRed(rgb)) | TColor(qGreen(rgb)) << 8 | TColor(qBlue(rgb)) << 16;
}

QColor ToQColor(TColor color)
{
    return QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
}

TAlignment ToTAlignment(Qt::Alignment alignment)
{
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignHCenter)
        return taCenter;
    if (horizontal & (Qt::AlignRight | Qt::AlignTrailing))
        return taRightJustify;
    return taLeftJustify;
}

Qt::Alignment ToQtAlignment(TAlignment alignment)
{
    // Absolute, as the markup means it: a right-to-left paragraph aligned left is drawn at
    // the left, not at its leading edge.
    switch (alignment) {
    case taCenter:
        return Qt::AlignHCenter;
    case taRightJustify:
        return Qt::AlignRight | Qt::AlignAbsolute;
    case taLeftJustify:
        break;
    }
    return Qt::AlignLeft | Qt::AlignAbsolute;
}

std::optional<QString> FormatFace(const QTextCharFormat &format)
{
    const QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
    if (families.isEmpty())
        return std::nullopt;
    return families.constFirst();
}

std::optional<QColor> FormatColor(const QTextCharFormat &format)
{
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return std::nullopt;
    const QBrush brush = format.foreground();
    if (brush.style() == Qt::NoBrush)
        return std::nullopt;
    return brush.color();
}

QString FaceName(const QTextCharFormat &format, const QString &defaultFamily)
{
    return FormatFace(format).value_or(defaultFamily);
}

TColor TextColor(const QTextCharFormat &format)
{
    const std::optional<QColor> color = FormatColor(format);
    return color ? ToTColor(*color) : clWindowText;
}

bool MixesFaceOrColor(const QTextBlock &block)
{
    const QString defaultFamily = block.document()->defaultFont().family();
    std::optional<std::pair<QStringView, QStringView>> first;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        const std::pair written{BookFaceCode(FaceName(format, defaultFamily)), BookColorCode(TextColor(format))};
        if (!first)
            first = written;
        else if (written != *first)
            return true;
    }
    return false;
}

TextChange WrittenChange(int from, int removed, int added)
{
    if (removed < 0)
        return {from, 0, added - removed};
    return {from, removed, added};
}

namespace {

// The markup in one buffer sized up front: appending each piece to a QString costs several
// times the copy itself.
class MarkupBuffer
{
public:
    explicit MarkupBuffer(qsizetype estimate)
        : m_text(estimate, Qt::Uninitialized)
        , m_at(m_text.data())
        , m_end(m_at + m_text.size())
    {
    }

    void addLine(QStringView opening, QStringView text, QStringView closing)
    {
        makeRoom(opening.size() + text.size() + closing.size() + BookLineEnd.size());
        put(opening);
        put(text);
        put(closing);
        put(BookLineEnd);
    }

    QString take()
    {
        m_text.truncate(m_at - m_text.constData());
        return std::move(m_text);
    }

private:
    void makeRoom(qsizetype size)
    {
        if (m_end - m_at >= size)
            return;
        const qsizetype used = m_at - m_text.constData();
        m_text.resize(qMax(used + size, 2 * m_text.size()));
        m_at = m_text.data() + used;
        m_end = m_text.data() + m_text.size();
    }

    void put(QStringView piece) { m_at = std::copy(piece.begin(), piece.end(), m_at); }

    QString m_text;
    QChar *m_at;
    QChar *m_end;
};

// A user state is the first character's format index, with this bit set when a later part
// of the paragraph has another format; -1 is no entry.
constexpr int MixedFormats = 1 << 30;

class Stretches : public QTextBlockUserData
{
public:
    explicit Stretches(QList<ParagraphFormatIndex::Stretch> list)
        : m_list(std::move(list))
    {
    }
    QList<ParagraphFormatIndex::Stretch> m_list;
};

// Writes a non-empty block's entry: its first format, and its stretches when it has several.
void WriteEntry(QTextBlock &block)
{
    QTextBlock::iterator it = block.begin();
    int current = it.fragment().charFormatIndex();
    int length = it.fragment().length();
    const int first = current;
    QList<ParagraphFormatIndex::Stretch> stretches;
    for (++it; !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.charFormatIndex() == current) {
            length += fragment.length();
            continue;
        }
        stretches.append({current, length});
        current = fragment.charFormatIndex();
        length = fragment.length();
    }
    if (first < 0 || first >= MixedFormats) {
        block.setUserState(-1);
    } else if (stretches.isEmpty()) {
        block.setUserState(first);
    } else {
        stretches.append({current, length});
        block.setUserState(first | MixedFormats);
        block.setUserData(new Stretches(std::move(stretches)));
        return;
    }
    if (block.userData())
        block.setUserData(nullptr);
}

} // namespace

ParagraphFormatIndex::ParagraphFormatIndex(QTextDocument *document)
    : QObject(document)
{
    // A document reports its changes only once it has a layout; a pane's document always has one.
    document->documentLayout();
    connect(document, &QTextDocument::contentsChange, this, &ParagraphFormatIndex::update);
    update(0, 0, document->characterCount());
}

const ParagraphFormatIndex *ParagraphFormatIndex::of(const QTextDocument &document)
{
    return document.findChild<ParagraphFormatIndex *>(QString(), Qt::FindDirectChildrenOnly);
}

int ParagraphFormatIndex::firstFormat(const QTextBlock &block)
{
    const int state = block.userState();
    return state < 0 ? -1 : state & ~MixedFormats;
}

bool ParagraphFormatIndex::isUniform(const QTextBlock &block)
{
    const int state = block.userState();
    return state >= 0 && !(state & MixedFormats);
}

const QList<ParagraphFormatIndex::Stretch> *ParagraphFormatIndex::stretchesOf(const QTextBlock &block)
{
    const int state = block.userState();
    if (state < 0 || !(state & MixedFormats))
        return nullptr;
    const auto *stretches = dynamic_cast<const Stretches *>(block.userData());
    return stretches ? &stretches->m_list : nullptr;
}

int ParagraphFormatIndex::firstFormatOf(const QTextBlock &block) const
{
    const int first = firstFormat(block);
    if (first >= 0)
        return first;
    missed();
    return block.begin().fragment().charFormatIndex();
}

const QList<ParagraphFormatIndex::Stretch> *ParagraphFormatIndex::mixedStretchesOf(const QTextBlock &block) const
{
    const int state = block.userState();
    if (state < 0) {
        missed();
        return nullptr;
    }
    if (!(state & MixedFormats))
        return nullptr;
    const QList<Stretch> *stretches = stretchesOf(block);
    if (!stretches)
        missed();
    return stretches;
}

void ParagraphFormatIndex::missed() const
{
    // The entry should have been written by update(); searching costs the walk a fragment
    // tree search per paragraph, which is what the index is there to spare.
    Q_ASSERT_X(false, "ParagraphFormatIndex", "a paragraph without its entry");
    ++m_searched;
}

void ParagraphFormatIndex::update(int from, int charsRemoved, int charsAdded)
{
    // The paragraphs holding a position the change wrote; removed text leaves none behind.
    const TextChange change = WrittenChange(from, charsRemoved, charsAdded);
    const auto *document = static_cast<const QTextDocument *>(parent());
    // The toolkit reports a change one character short for each list paragraph it inserts
    // (an undo brings them back, too): the change reaches that much further.
    int end = from + change.added;
    QTextBlock block = document->findBlock(from);
    // Counted along: asking each block for its position walks the document's tree.
    int blockEnd = block.position();
    for (; block.isValid(); block = block.next()) {
        if (block.length() > 1)
            WriteEntry(block);
        if (block.textList())
            ++end;
        blockEnd += block.length();
        if (blockEnd > end)
            break;
    }
}

QString BookMarkup(const QTextDocument &document)
{
    const QString defaultFamily = document.defaultFont().family();
    // Positions in the raw text are document positions, so each paragraph's text is a view
    // into one buffer instead of a string built per block.
    const QString raw = document.toRawText();
    // A book uses a handful of formats: each pair of block and character format gets its
    // line opening once.
    QHash<quint64, QString> openings;
    QList<QTextFormat> formats;
    // About the longest opening, closing and line end on every line; a longer line grows it.
    MarkupBuffer out(raw.size() + qsizetype(document.blockCount()) * 68);

    // A document without an index (not the pane's) is searched paragraph by paragraph.
    const ParagraphFormatIndex *index = ParagraphFormatIndex::of(document);
    const QTextBlock last = document.lastBlock();
    // Counted along: asking each block for its position walks the document's tree.
    qsizetype position = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int length = block.length();
        if (length <= 1) {
            if (block == last)
                break;
            out.addLine(BookEmptyLine, {}, {});
        } else {
            const int charFormatIndex =
                index ? index->firstFormatOf(block) : block.begin().fragment().charFormatIndex();
            const quint64 key = quint64(quint32(block.blockFormatIndex())) << 32 | quint32(charFormatIndex);
            auto found = openings.constFind(key);
            if (found == openings.cend()) {
                if (formats.isEmpty())
                    formats = document.allFormats();
                const QTextCharFormat format = formats.value(charFormatIndex).toCharFormat();
                found = openings.insert(key, BookLineOpening(FaceName(format, defaultFamily),
                                                             ToTAlignment(block.blockFormat().alignment()),
                                                             TextColor(format)));
            }
            out.addLine(*found, QStringView(raw).mid(position, length - 1), BookLineClose);
        }
        position += length;
    }
    return out.take();
}

void InsertBookImport(QTextCursor &cursor, const BookImport &import)
{
    BookImportInserter inserter(cursor, import);
    inserter.insert(import.paragraphs.size());
}

BookImportInserter::BookImportInserter(QTextCursor &cursor, const BookImport &import)
    : m_cursor(cursor)
    , m_import(import)
{
    if (import.paragraphs.isEmpty())
        return;
    // Text after the cursor keeps its paragraph's format in the paragraph it ends up in.
    m_original = cursor.blockFormat();
    for (const BookAlignmentRow &row : BookAlignment) {
        QTextBlockFormat format = m_original;
        format.setAlignment(ToQtAlignment(row.Alignment));
        m_aligned[row.Alignment] = format;
    }
    // One format per colour (or automatic) and font, built once.
    for (std::size_t color = 0; color <= BookColor.size(); ++color) {
        for (std::size_t font = 0; font < BookFont.size(); ++font) {
            QTextCharFormat &format = m_formats[color][font];
            format.setFontFamilies({BookFont[font].DisplayFont.toString()});
            if (color < BookColor.size())
                format.setForeground(ToQColor(BookColor[color].DisplayColor));
        }
    }
    // The first paragraph gives its alignment only where it makes the whole paragraph.
    const ImportParagraph &first = import.paragraphs.constFirst();
    if (cursor.atBlockStart() && (first.ended || cursor.atBlockEnd()))
        cursor.setBlockFormat(m_aligned[first.alignment]);
}

bool BookImportInserter::insert(qsizetype paragraphs)
{
    const QList<ImportParagraph> &all = m_import.paragraphs;
    const qsizetype end = qMin(all.size(), m_next + qMax<qsizetype>(0, paragraphs));
    for (; m_next < end; ++m_next) {
        const ImportParagraph &paragraph = all[m_next];
        for (const ImportRun &run : paragraph.runs)
            m_cursor.insertText(run.text, m_formats[run.color.value_or(int(BookColor.size()))][run.font]);
        if (paragraph.ended) {
            const bool last = m_next + 1 == all.size();
            m_cursor.insertBlock(last ? m_original : m_aligned[all[m_next + 1].alignment], QTextCharFormat());
        }
    }
    return m_next >= all.size();
}

namespace {

// Changes nothing; as the last item of an edit block it is no insert that typing could join.
class UndoSeal : public QAbstractUndoItem
{
public:
    void undo() override {}
    void redo() override {}
};

} // namespace

void SealUndoStep(QTextDocument &document)
{
    document.appendUndoItem(new UndoSeal);
}

void UndoBackTo(QTextDocument &document, int undoSteps)
{
    const bool layout = document.isLayoutEnabled();
    document.setLayoutEnabled(false);
    // The count is of the toolkit's commands, of which one undo takes a whole step.
    while (document.availableUndoSteps() > undoSteps)
        document.undo();
    document.clearUndoRedoStacks(QTextDocument::RedoStack);
    document.setLayoutEnabled(layout);
}
