/* The engine asks ICU only for character properties (white space, letter
 * case, general category), which ICU's common library carries compiled in.
 * Its data library (30 MB of collation, locale and conversion tables) is
 * never read, so it is not linked: this empty entry point stands in for it.
 * Should anything ever ask ICU for packaged data, ICU finds no valid header
 * here and reports the data as missing, which every ICU call handles. */
#ifndef TESSARA_ICU_DATA_SYMBOL
#error "TESSARA_ICU_DATA_SYMBOL must name ICU's data entry point (icudt<major>_dat)"
#endif

const unsigned char TESSARA_ICU_DATA_SYMBOL[32] = {0};
