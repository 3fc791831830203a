#pragma once
// Number rewrite before every outgoing call: a leading own country code is
// replaced by the city prefix (an empty country code counts as present).

#include <string>

namespace callserver {

std::string ReplaceCountryCode(const std::string& number, const std::string& localeCountry,
                               const std::string& localeCity);

}  // namespace callserver
