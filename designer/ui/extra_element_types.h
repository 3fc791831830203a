#pragma once
// Element kinds a host adds to the designer: each with the add mode that
// places it (also the Tag of its tool button), its class, its property
// dialog, a glyph and a hint. One process-wide list in registration order;
// this program registers none, so the list stays empty unless a host adds
// kinds.

#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TBRepDesigner;
class TClassInfo;
class TComponent;
class TControl;

struct TExtraElementType {
  int Key = 0;
  const TClassInfo* ElementClass = nullptr;
  std::function<void(TBRepDesigner& designer, TControl* element, bool& changed)> EditRoutine;
  QImage Glyph;
  std::string Hint;
};

const std::vector<std::unique_ptr<TExtraElementType>>& ExtraElementTypes();
// Adds entry at the end. Raises EComponentError for a key that is taken or
// that the design engine places itself (0 to 15), or for an entry without
// class.
void RegisterExtraElementType(std::unique_ptr<TExtraElementType> entry);
// Removes the entry of key (a host that goes away; tests).
void UnregisterExtraElementType(int key);

const TExtraElementType* FindExtraElementTypeByKey(int key);
// The entry of that very class (a subclass has none).
const TExtraElementType* FindExtraElementTypeByClass(const TClassInfo& cls);
// A new element of the key's class owned by owner; null without an entry.
TComponent* CreateExtraElement(int key, TComponent* owner);
bool IsExtraElement(const TControl* element);
// Runs the entry's property dialog; its Changed (false without an entry).
bool EditExtraElement(TBRepDesigner& designer, TControl* element);
// The tool button's click: the designer among the button's owner's
// components takes the button's Tag as its add mode.
void ExtraElementButtonClick(const TExtraElementType& entry, TComponent* sender);
