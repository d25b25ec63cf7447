#include "Device/QvFramework/Controls/FontSelectionLists.h"

namespace Qv {

// Offered in this order; a family not installed is left out.
const WCHAR* const FontFamilyTable[FontFamilyCount] = {
    u"Avenir Medium", u"Abadi MT Condensed Light", u"Aharoni", u"Aharoni Bold", u"Aldhabi", u"AlternateGothic2 BT",
    u"Andale Mono", u"Andalus", u"Angsana New", u"AngsanaUPC", u"Aparajita", u"Apple Chancery",
    u"Arabic Typesetting", u"Arial", u"Arial Black", u"Arial narrow", u"Arial Nova", u"Arial Rounded MT Bold",
    u"Arnoldboecklin", u"Avanta Garde", u"Bahnschrift", u"Bahnschrift Light", u"Bahnschrift SemiBold",
    u"Bahnschrift SemiLight", u"Baskerville", u"Batang", u"BatangChe", u"Big Caslon", u"BIZ UDGothic",
    u"BIZ UDMincho Medium", u"Blippo", u"Bodoni MT", u"Book Antiqua", u"Bookman", u"Bradley Hand", u"Browallia New",
    u"BrowalliaUPC", u"Brush Script MT", u"Brush Script Std", u"Brushstroke", u"Calibri", u"Calibri Light",
    u"Calisto MT", u"Cambodian", u"Cambria", u"Cambria Math", u"Candara", u"Century Gothic", u"Chalkduster",
    u"Cherokee", u"Comic Sans", u"Comic Sans MS", u"Consolas", u"Constantia", u"Copperplate",
    u"Copperplate Gothic Light", u"Copperplate Gothic Bold", u"Corbel", u"Cordia New", u"CordiaUPC",
    u"Coronetscript", u"Courier", u"Courier New", u"DaunPenh", u"David", u"DengXian", u"DFKai-SB", u"Didot",
    u"DilleniaUPC", u"DokChampa", u"Dotum", u"DotumChe", u"Ebrima", u"Estrangelo Edessa", u"EucrosiaUPC",
    u"Euphemia", u"FangSong", u"Florence", u"Franklin Gothic Medium", u"FrankRuehl", u"FreesiaUPC", u"Futara",
    u"Gabriola", u"Gadugi", u"Garamond", u"Gautami", u"Geneva", u"Georgia", u"Georgia Pro", u"Gill Sans",
    u"Gill Sans Nova", u"Gisha", u"Goudy Old Style", u"Gulim", u"GulimChe", u"Gungsuh", u"GungsuhChe", u"Hebrew",
    u"Hoefler Text", u"HoloLens MDL2 Assets", u"Impact", u"Ink Free", u"IrisUPC", u"Iskoola Pota",
    u"Instrument Sans", u"Instrument Sans SemiBold", u"Japanese", u"JasmineUPC", u"Javanese Text", u"Jazz LET",
    u"KaiTi", u"Kalinga", u"Kartika", u"Khmer UI", u"KodchiangUPC", u"Kokila", u"Korean", u"Lao", u"Lao UI",
    u"Latha", u"Leelawadee", u"Leelawadee UI", u"Leelawadee UI Semilight", u"Levenim MT", u"LilyUPC",
    u"Lucida Bright", u"Lucida Console", u"Lucida Handwriting", u"Lucida Sans", u"Lucida Sans Typewriter",
    u"Lucida Sans Unicode", u"Lucidatypewriter", u"Luminari", u"Malgun Gothic", u"Malgun Gothic Semilight",
    u"Mangal", u"Marker Felt", u"Marlett", u"Meiryo", u"Meiryo UI", u"Microsoft Himalaya", u"Microsoft JhengHei",
    u"Microsoft JhengHei UI", u"Microsoft New Tai Lue", u"Microsoft PhagsPa", u"Microsoft Sans Serif",
    u"Microsoft Tai Le", u"Microsoft Uighur", u"Microsoft YaHei", u"Microsoft YaHei UI", u"Microsoft Yi Baiti",
    u"MingLiU", u"MingLiU_HKSCS", u"MingLiU_HKSCS-ExtB", u"MingLiU-ExtB", u"Miriam", u"Monaco", u"Mongolian Baiti",
    u"Montserrat", u"Montserrat Medium", u"MoolBoran", u"MS Gothic", u"MS Mincho", u"MS PGothic", u"MS PMincho",
    u"MS UI Gothic", u"MV Boli", u"Myanmar Text", u"Narkisim", u"Neue Haas Grotesk Text Pro",
    u"New Century Schoolbook", u"News Gothic MT", u"Nirmala UI", u"No automatic language associations", u"Noto",
    u"NSimSun", u"Nyala", u"Nunito", u"Oldtown", u"Optima", u"Palatino", u"Palatino Linotype", u"papyrus",
    u"Parkavenue", u"Perpetua", u"Plantagenet Cherokee", u"PMingLiU", u"Raavi", u"Rockwell", u"Rockwell Extra Bold",
    u"Rockwell Nova", u"Rockwell Nova Cond", u"Rockwell Nova Extra Bold", u"Rod", u"Sakkal Majalla",
    u"Sanskrit Text", u"Segoe MDL2 Assets", u"Segoe Print", u"Segoe Script", u"Segoe UI", u"Segoe UI Emoji",
    u"Segoe UI Historic", u"Segoe UI Symbol", u"Shonar Bangla", u"Shruti", u"SimHei", u"SimKai",
    u"Simplified Arabic", u"Simplified Chinese", u"SimSun", u"SimSun-ExtB", u"Sitka", u"Snell Roundhan",
    u"Stencil Std", u"Sylfaen", u"Symbol", u"Tahoma", u"Thai", u"Times New Roman", u"Traditional Arabic",
    u"Traditional Chinese", u"Trattatello", u"Trebuchet MS", u"Tunga", u"UD Digi Kyokasho",
    u"UD Digi KyoKasho NK-R", u"UD Digi KyoKasho NP-R", u"UD Digi KyoKasho N-R", u"Urdu Typesetting",
    u"URW Chancery", u"Utsaah", u"Vani", u"Verdana", u"Verdana Pro", u"Vijaya", u"Vrinda", u"Webdings",
    u"Westminster", u"Wingdings", u"Yu Gothic", u"Yu Gothic UI", u"Yu Mincho", u"Zapf Chancery",
};

// The index of a name is the style it stands for: 1 bold, 2 italic, 4 underline, 8 strikeout.
const WCHAR* const FontStyleNames[FontStyleCount] = {
    u"REGULAR",
    u"BOLD",
    u"ITALIC",
    u"BOLD_ITALIC",
    u"UNDERLINE",
    u"UNDERLINE_BOLD",
    u"UNDERLINE_ITALIC",
    u"UNDERLINE_BOLD_ITALIC",
    u"STRIKEOUT",
    u"STRIKEOUT_BOLD",
    u"STRIKEOUT_ITALIC",
    u"STRIKEOUT_BOLD_ITALIC",
    u"STRIKEOUT_UNDERLINE",
    u"STRIKEOUT_UNDERLINE_BOLD",
    u"STRIKEOUT_UNDERLINE_ITALIC",
    u"STRIKEOUT_UNDERLINE_BOLD_ITALIC",
};

}  // namespace Qv
