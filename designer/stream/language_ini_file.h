#pragma once
// Language texts: a form (a model form here, a Qt dialog in ui/) takes its
// texts from the language file's section of its name when the designer has
// a language file. Keys: FormName.Caption for the form; Name.Caption,
// Name.Hint and Name.Item<n> (n from 1) for its named components.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "designer/stream/speedy_ini_file.h"
#include "platform/component/component.h"

// The numbered lists a component's Name.Item<n> keys fill.
enum class TLanguageList { Items, Pages, Lines, RuntimeMessages };

// One named component of a form, as the language file sees it. What a
// component does not have is ignored.
class ILanguageComponent {
public:
  virtual ~ILanguageComponent() = default;
  virtual std::string Name() const = 0;
  virtual void SetCaption(const std::string& text) { (void)text; }
  virtual void SetHint(const std::string& text) { (void)text; }
  // Lines of the list; -1 when the component has no such list.
  virtual int ListCount(TLanguageList list) const { (void)list; return -1; }
  virtual void SetListLine(TLanguageList list, int index, const std::string& text) { (void)list, (void)index, (void)text; }
  virtual void ReplaceList(TLanguageList list, const std::vector<std::string>& lines) { (void)list, (void)lines; }
};

// A form: its caption and its named components in owner order.
class ILanguageTarget {
public:
  virtual ~ILanguageTarget() = default;
  virtual std::string Name() const = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void ForEachComponent(const std::function<void(ILanguageComponent&)>& fn) = 0;
};

// A model form (a TForm or any component root): "Caption" of the root and
// the published "Caption", "Hint", "Items", "Lines" and "RuntimeMessages" of
// the components it owns.
class TComponentLanguageTarget : public ILanguageTarget {
public:
  explicit TComponentLanguageTarget(TComponent* form) : form_(form) {}
  std::string Name() const override;
  void SetCaption(const std::string& text) override;
  void ForEachComponent(const std::function<void(ILanguageComponent&)>& fn) override;

private:
  TComponent* form_;
};

// Applies a language file's section to a form (created with the form as owner).
class TLanguageIniFile : public TComponent {
  TV_CLASS(TLanguageIniFile)
public:
  explicit TLanguageIniFile(TComponent* owner);
  // Default: the owner's name.
  const std::string& FormName() const { return formName_; }
  void SetFormName(const std::string& value) { formName_ = value; }
  std::string IniFileName;  // kept for hosts; applying reads the given reader

  // Applies the section FormName of ini; without FormName it shows
  // "Property "FormName" not set!" and does nothing.
  void Apply(const TSpeedyIniFile& ini, ILanguageTarget& target) const;

private:
  std::string formName_;
};

// The language file (empty: no translation) and the one reader kept for it.
extern std::string LanguageFileName;
const TSpeedyIniFile* LanguageIniCache();
// Drops the reader (the program's end; tests).
void FreeLanguageIniCache();

// Applies the language file's section (default: the target's name) to the
// target; nothing without a language file.
void LoadFormLanguage(ILanguageTarget& target, const std::string& section = {});
void LoadFormLanguage(TComponent* form, const std::string& section = {});
