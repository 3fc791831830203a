#pragma once
// The class registry: streamable classes by name (compared without regard
// to case), so that a stream can create the components it names.

#include <initializer_list>
#include <string_view>

#include "platform/component/class_info.h"
#include "platform/exception.h"

// Errors of component streaming. All are read errors, so that a loader that
// catches read errors also catches an unknown class.
TELVANTO_EXCEPTION(EFilerError, EReadError);
TELVANTO_EXCEPTION(EClassNotFound, EFilerError);
TELVANTO_EXCEPTION(EInvalidImage, EFilerError);

// Class registry (names compared without regard to case).
void RegisterClass(const TClassInfo& cls);
void RegisterClasses(std::initializer_list<const TClassInfo*> classes);
void UnRegisterClass(const TClassInfo& cls);
const TClassInfo* GetClass(std::string_view name);  // null when unknown
const TClassInfo& FindClass(std::string_view name);  // EClassNotFound when unknown
