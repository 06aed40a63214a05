#include "bookdocument.h"

#include "bookmarkup.h"

#include <QAbstractTextDocumentLayout>
#include <QBrush>
#include <QFont>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

#include <algorithm>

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

QString FaceName(const QTextCharFormat &format, const QString &defaultFamily)
{
    const QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
    return families.isEmpty() ? defaultFamily : families.constFirst();
}

TColor TextColor(const QTextCharFormat &format)
{
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return clWindowText;
    const QBrush brush = format.foreground();
    if (brush.style() == Qt::NoBrush)
        return clWindowText;
    return ToTColor(brush.color());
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

int IndexEntry(const QTextBlock &block)
{
    QTextBlock::iterator it = block.begin();
    const int first = it.fragment().charFormatIndex();
    if (first < 0 || first >= MixedFormats)
        return -1;
    // Stops at the first other format, so a paragraph that changes format costs little.
    for (++it; !it.atEnd(); ++it) {
        if (it.fragment().charFormatIndex() != first)
            return first | MixedFormats;
    }
    return first;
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

void ParagraphFormatIndex::update(int from, int charsRemoved, int charsAdded)
{
    // The paragraphs holding a position the change wrote; removed text leaves none behind.
    // An undo may report fewer characters added and a negative count removed (49 and -11 for
    // 60 restored): the text written is then their difference.
    if (charsRemoved < 0)
        charsAdded -= charsRemoved;
    const auto *document = static_cast<const QTextDocument *>(parent());
    const QTextBlock last = document->findBlock(from + charsAdded);
    for (QTextBlock block = document->findBlock(from); block.isValid(); block = block.next()) {
        if (block.length() > 1)
            block.setUserState(IndexEntry(block));
        if (block == last)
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

    const bool indexed = ParagraphFormatIndex::of(document) != nullptr;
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
            int charFormatIndex = indexed ? ParagraphFormatIndex::firstFormat(block) : -1;
            if (charFormatIndex < 0)
                charFormatIndex = block.begin().fragment().charFormatIndex();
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
