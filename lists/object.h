#pragma once
// The lists refer to objects through the root class of the platform's class
// hierarchy (platform/component/class_info.h). Code that makes an owning
// TaObjectList or TaStringList includes that header, so the lists can free
// the objects through its virtual destructor. Lists of objects with another
// polymorphic base use TaObjectListOf<Base> / TaStringListOf<Base>.

class TObject;
