#pragma once
// Published properties by name. Names are compared without regard to case
// and looked up through the base classes. Getters answer the neutral value
// (0, "", nullptr) for a property the class does not publish; setters raise
// EPropertyError then, so that a caller that wants to ignore it checks first
// with GetPropInfo or IsPublishedProp.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/component/component.h"

TELVANTO_EXCEPTION(EPropertyError, Exception);

const TPropInfo* GetPropInfo(const TObject* instance, std::string_view name);
bool IsPublishedProp(const TObject* instance, std::string_view name);
bool IsStoredProp(const TPersistent* instance, const TPropInfo& prop);

// Ordinal access shared by integers, enumerations, Booleans and sets.
std::int64_t GetOrdProp(const TPersistent* instance, std::string_view name);
void SetOrdProp(TPersistent* instance, std::string_view name, std::int64_t value);
double GetFloatProp(const TPersistent* instance, std::string_view name);
void SetFloatProp(TPersistent* instance, std::string_view name, double value);
std::string GetStrProp(const TPersistent* instance, std::string_view name);
void SetStrProp(TPersistent* instance, std::string_view name, const std::string& value);
TPersistent* GetObjectProp(const TPersistent* instance, std::string_view name);
// Component references are set; sub-objects are assigned (copied).
void SetObjectProp(TPersistent* instance, std::string_view name, TPersistent* value);
TMethod GetMethodProp(const TPersistent* instance, std::string_view name);
// Raises EPropertyError when the method's signature does not fit the event.
void SetMethodProp(TPersistent* instance, std::string_view name, const TMethod& method);
namespace component {
// Binds an event to a published method of data's class by the method's name.
void SetMethodPropByMethodName(TPersistent* instance, std::string_view name, TPersistent* data,
                               std::string_view methodName);
}

// Enumeration and set texts.
std::string GetEnumName(const TEnumInfo& type, std::int64_t value);
int GetEnumValue(const TEnumInfo& type, std::string_view name);  // -1 when unknown
std::string GetEnumProp(const TPersistent* instance, std::string_view name);
void SetEnumProp(TPersistent* instance, std::string_view name, std::string_view value);
// "[fsBold,fsItalic]" (brackets optional on input).
std::string SetToString(const TEnumInfo& element, std::uint64_t bits, bool brackets = true);
std::uint64_t StringToSet(const TEnumInfo& element, std::string_view text);  // EPropertyError on unknown names
