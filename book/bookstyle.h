#pragma once

#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

// Colours as the game's tools count them: 0x00BBGGRR, red in the lowest byte.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clGray = 0x00808080;
inline constexpr TColor clSilver = 0x00C0C0C0;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clRed = 0x000000FF;
inline constexpr TColor clYellow = 0x0000FFFF;
inline constexpr TColor clGreen = 0x00008000;
inline constexpr TColor clLime = 0x0000FF00;
inline constexpr TColor clAqua = 0x00FFFF00;
inline constexpr TColor clBlue = 0x00FF0000;
inline constexpr TColor clFuchsia = 0x00FF00FF;
// The automatic text colour: a system colour that no table row holds.
inline constexpr TColor clWindowText = 0xFF000008;

enum TAlignment : int {
    taLeftJustify = 0,
    taRightJustify = 1,
    taCenter = 2,
};

struct BookFontRow {
    QStringView Button;
    QStringView Caption;
    QStringView Hint;
    int ImageIndex;
    QStringView DisplayFont;
    QStringView FaceCode;
};

struct BookColorRow {
    QStringView MenuItem;
    QStringView Caption;
    TColor DisplayColor;
    QStringView ColorCode;
};

struct BookAlignmentRow {
    QStringView Button;
    QStringView Caption;
    QStringView Hint;
    int ImageIndex;
    TAlignment Alignment;
    QStringView Keyword;
};

inline constexpr std::array<BookFontRow, 5> BookFont{{
    {u"ToolButton10", u"Kingthings", u"Schriftart Kingthings", 4, u"Times New Roman", u"1"},
    {u"ToolButton11", u"Kingthings Shadowed", u"Schriftart Kingthings Shadowed", 5, u"Arial Black", u"2"},
    {u"ToolButton8", u"Tahoma", u"Schriftart Tahoma", 6, u"Tahoma", u"3"},
    {u"ToolButton12", u"Daedric", u"Schriftart Daedric", 7, u"Daedric", u"4"},
    {u"ToolButton19", u"Handwritten", u"Schriftart Handwritten", 8, u"Courier New", u"5"},
}};

// Rows 3 and 7 are written differently from their screen colour on purpose: the game expects these codes.
inline constexpr std::array<BookColorRow, 10> BookColor{{
    {u"Schwarz1", u"Schwarz", clBlack, u"000000"},
    {u"Dunkelgrau1", u"Dunkelgrau", clGray, u"808080"},
    {u"Hellgrau1", u"Hellgrau", clSilver, u"CCCCCC"},
    {u"Wei1", u"Weiß", clWhite, u"FFFFFF"},
    {u"Rot1", u"Rot", clRed, u"FF0000"},
    {u"Gelb1", u"Gelb", clYellow, u"FFFF00"},
    {u"Grn1", u"Grün", clGreen, u"00FF00"},
    {u"Cyan1", u"Cyan", clAqua, u"00FFFF"},
    {u"Blau1", u"Blau", clBlue, u"0000FF"},
    {u"Violett1", u"Violett", clFuchsia, u"FF00FF"},
}};

inline constexpr std::array<BookAlignmentRow, 3> BookAlignment{{
    {u"ToolButton1", u"Links", u"Linksbündig", 0, taLeftJustify, u"LEFT"},
    {u"ToolButton3", u"Zentriert", u"Zentriert", 1, taCenter, u"CENTER"},
    {u"ToolButton4", u"Rechts", u"Rechtsbündig", 2, taRightJustify, u"RIGHT"},
}};

// Row positions into the tables above; std::nullopt when no row matches.
std::optional<int> FindBookFont(QStringView name);
std::optional<int> FindBookColor(TColor color);
// Always finds a row: 0 is left, 2 is centre, anything else is right.
int FindBookAlignment(int alignment);
