#pragma once
// Marks a text the window shows so that the translation tools find it (scripts/translations.sh
// hands the marks to lupdate); the text itself is unchanged. The window translates what it shows,
// never the model's own text, which handlers and files keep reading.
#define OMT_TR(text) text
