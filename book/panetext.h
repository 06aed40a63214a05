#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

// The characters the pane may hold. Never: C0 controls other than tab, DEL, C1 controls
// (U+0080 to U+009F, which no program shows as anything but a box), and the object and frame marks the document reserves for itself (U+FFFC, U+FDD0, U+FDD1); half of a
// surrogate pair without its other half becomes U+FFFD. CR and LF stay where the caller
// reads them as paragraph ends.
enum class LineEnds { Kept, Dropped };

bool IsUnholdable(char16_t c, LineEnds lineEnds);
// Whether text[i] is half of a surrogate pair with no other half.
bool IsLoneSurrogate(QStringView text, qsizetype i);
// The first position of one paragraph's text that the pane could not hold there (what
// IsUnholdable drops, a line or paragraph separator, a lone surrogate), or the text's size.
qsizetype FirstUnholdable(QStringView paragraph);

// A character the cleaner removed or, for a lone surrogate, replaced.
struct PaneTextChange {
    // Position in the text given to the cleaner.
    qsizetype at;
    char16_t character;
    bool replaced;
};

// The text as the pane may hold it, each change told in text order; nothing when the text
// needs no change, so clean text is never copied.
std::optional<QString> HoldableText(QStringView text, LineEnds lineEnds,
                                    const std::function<void(const PaneTextChange &)> &changed = {});

// The text composed (Unicode NFC), so canonically equivalent text is one text in the pane;
// nothing when it is composed already, so most text is never copied. Linear: a piece with more
// than MaxCombiningRun combining marks in a row (no script needs that many) stays as given,
// as sorting such a run would take quadratic time.
constexpr qsizetype MaxCombiningRun = 30;
std::optional<QString> ComposedText(QStringView text);
// Whether the text could change by composing: it holds a character at or past U+0300.
bool MayCompose(QStringView text);
