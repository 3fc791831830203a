#pragma once
// Published properties read and written by name, without knowing the
// component's class. Names are compared without regard to case. A property
// the class does not publish, or one of another kind than the routine
// handles, reads as the neutral value (nil, False, 0, '') and is not
// written; these routines never raise for it. Errors a property's own
// setter raises for a value it refuses reach the caller.
//
// Ordinal kinds: integers, enumerations, Booleans and sets share the integer
// access; a Boolean is True only for the ordinal 1.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/component/component.h"

class TFont;

bool HasPublishedProp(const TPersistent* component, std::string_view propName);

// Component references and sub-objects (Font, Pen, Lines ...). Setting a
// sub-object copies the value into it; a value of a class the property does
// not take is ignored.
TPersistent* GetObjectPropByName(const TPersistent* component, std::string_view propName);
void SetObjectPropByName(TPersistent* component, std::string_view propName, TPersistent* value);

bool GetBoolPropByName(const TPersistent* component, std::string_view propName);
void SetBoolPropByName(TPersistent* component, std::string_view propName, bool value);
// As SetBoolPropByName, nothing when component is null.
void SetBoolPropIfAssigned(TPersistent* component, std::string_view propName, bool value);

std::int64_t GetIntPropByName(const TPersistent* component, std::string_view propName);
void SetIntPropByName(TPersistent* component, std::string_view propName, std::int64_t value);

double GetFloatPropByName(const TPersistent* component, std::string_view propName);
void SetFloatPropByName(TPersistent* component, std::string_view propName, double value);

std::string GetStrPropByName(const TPersistent* component, std::string_view propName);
void SetStrPropByName(TPersistent* component, std::string_view propName, const std::string& value);

// Binds an event to a published method (code) of an object (data); an empty
// method clears it. A method of another signature is ignored.
void SetMethodPropByName(TPersistent* component, std::string_view propName, const TMethod& method);
void SetMethodPropIfAssigned(TPersistent* component, std::string_view propName, const TMethod& method);

// The component's published "Font", or nil.
TFont* GetFontProp(const TPersistent* component);
