/*
 * Looks up the table row for a font name, colour or alignment.
 */
#include "bookstyle.h"

std::optional<int> FindBookFont(QStringView name)
{
    for (int row = 0; row < int(BookFont.size()); ++row) {
        if (BookFont[row].DisplayFont == name)
            return row;
    }
    return std::nullopt;
}

std::optional<int> FindBookColor(TColor color)
{
    for (int row = 0; row < int(BookColor.size()); ++row) {
        if (BookColor[row].DisplayColor == color)
            return row;
    }
    return std::nullopt;
}

int FindBookAlignment(int alignment)
{
    if (alignment == taLeftJustify)
        return 0;
    // Rows do not follow the enum values: taCenter is 2 but sits in row 1.
    if (alignment == taCenter)
        return 1;
    return 2;
}
