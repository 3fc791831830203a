#pragma once
// The call server's general routines. The routines both programs share
// (date parts, fields by separator, time stamps and their text form, prefix
// test, field escaping, the user prefix) live in lists/ and are included
// here, so that the call server has one header for all of them.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "lists/bit_array.h"
#include "lists/date_parts.h"
#include "lists/field_escape.h"
#include "lists/number_utils.h"
#include "lists/text_utils.h"
#include "lists/time_stamp.h"
#include "lists/user_prefix.h"

// "a".."z" -> "A".."Z"; every other character unchanged.
char UpperCaseChar(char ch);

// Index 0: the text before the first separator (all of it when there is
// none). Index n >= 1: the text after the n-th separator up to the next
// occurrence of the separator's first character, or the end; empty when
// there are fewer than n separators, or the separator is empty.
std::string NthFieldByString(std::string_view text, int index, std::string_view separator);

// NextTimeStamp as nine characters of UniqueAlphabet (base 51).
std::string UniqueStampText();
// UniqueStampText followed by the three-character user prefix: a
// 12-character record identifier, unique within the process.
std::string NewUniqueID();

// The smallest value; 0 for none.
int MinOfIntegers(std::span<const int> values);
inline int MinOfIntegers(std::initializer_list<int> values) {
  return MinOfIntegers(std::span<const int>(values.begin(), values.size()));
}
