/*
 * Fills a form's captions, hints and lists from one section of a language file. LoadFormLanguage
 * obtains the cached reader, sets the section name on a temporary TLanguageIniFile and calls its
 * Apply, which walks the target's components through ILanguageComponent. For model forms the
 * wrapper class writes published properties by name. An empty value counts as no translation, so
 * the existing text stays.
 */
#include "designer/stream/language_ini_file.h"

#include "designer/stream/property_access.h"
#include "designer/stream/runtime_messages.h"
#include "platform/component/class_builder.h"
#include "platform/component/strings.h"

std::string LanguageFileName;

namespace {

std::unique_ptr<TSpeedyIniFile>& Cache() {
  static std::unique_ptr<TSpeedyIniFile> cache;
  return cache;
}

// A component of a model form, through its published properties.
class TPublishedComponent : public ILanguageComponent {
public:
  explicit TPublishedComponent(TComponent* c) : c_(c) {}
  std::string Name() const override { return c_->Name(); }
  void SetCaption(const std::string& text) override { SetStrPropByName(c_, "Caption", text); }
  void SetHint(const std::string& text) override { SetStrPropByName(c_, "Hint", text); }
  int ListCount(TLanguageList list) const override {
    const TStrings* lines = List(list);
    return lines ? lines->Count() : -1;
  }
  void SetListLine(TLanguageList list, int index, const std::string& text) override {
    if (TStrings* lines = List(list); lines && index < lines->Count()) lines->SetStrings(index, text);
  }
  void ReplaceList(TLanguageList list, const std::vector<std::string>& values) override {
    TStrings* lines = List(list);
    if (!lines) return;
    lines->BeginUpdate();
    lines->Clear();
    for (const std::string& v : values) lines->Add(v);
    lines->EndUpdate();
  }

private:
  TStrings* List(TLanguageList list) const {
    // Pages has no property here and yields null, which ListCount reports as -1, so the loop in
    // Apply skips it.
    const char* name = list == TLanguageList::Items ? "Items"
                       : list == TLanguageList::Lines ? "Lines"
                       : list == TLanguageList::RuntimeMessages ? "RuntimeMessages"
                                                                : nullptr;
    return name ? component::DynamicCast<TStrings>(GetObjectPropByName(c_, name)) : nullptr;
  }
  TComponent* c_;
};

}  // namespace

std::string TComponentLanguageTarget::Name() const { return form_ ? form_->Name() : std::string(); }

void TComponentLanguageTarget::SetCaption(const std::string& text) { SetStrPropByName(form_, "Caption", text); }

void TComponentLanguageTarget::ForEachComponent(const std::function<void(ILanguageComponent&)>& fn) {
  if (!form_) return;
  // Walks a copy, so the loop's iterators survive a change of the form's component list caused by
  // fn. The wrapper lives for one call, and fn must not keep it.
  for (TComponent* c : std::vector<TComponent*>(form_->ComponentList())) {
    TPublishedComponent component(c);
    fn(component);
  }
}

const TClassInfo& TLanguageIniFile::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TLanguageIniFile>("TLanguageIniFile", &TComponent::StaticClass())
          .Creatable()
          .Str("FormName", &TLanguageIniFile::FormName, &TLanguageIniFile::SetFormName)
          .Str("IniFileName", &TLanguageIniFile::IniFileName, &TLanguageIniFile::IniFileName)
          .Build();
  return info;
}

TLanguageIniFile::TLanguageIniFile(TComponent* owner) : TComponent(owner) {
  if (owner) formName_ = owner->Name();
}

void TLanguageIniFile::Apply(const TSpeedyIniFile& ini, ILanguageTarget& target) const {
  if (formName_.empty()) {
    ShowRuntimeError("Property \"FormName\" not set!");
    return;
  }
  auto value = [&](const std::string& key) { return ini.ReadString(formName_, key); };
  // The section name is also the key's prefix: section "Main" is asked for "Main.Caption",
  // whatever the form itself is called.
  if (std::string caption = value(formName_ + ".Caption"); !caption.empty()) target.SetCaption(caption);
  target.ForEachComponent([&](ILanguageComponent& c) {
    const std::string name = c.Name();
    if (name.empty()) return;
    if (std::string v = value(name + ".Caption"); !v.empty()) c.SetCaption(v);
    if (std::string v = value(name + ".Hint"); !v.empty()) c.SetHint(v);
    auto item = [&](int n) { return value(name + ".Item" + std::to_string(n)); };
    for (TLanguageList list : {TLanguageList::Items, TLanguageList::Pages, TLanguageList::RuntimeMessages}) {
      const int count = c.ListCount(list);
      for (int n = 1; n <= count; ++n)
        if (std::string v = item(n); !v.empty()) c.SetListLine(list, n - 1, v);
    }
    // Lines take the translation's own length.
    if (c.ListCount(TLanguageList::Lines) > 0 && !item(1).empty()) {
      std::vector<std::string> lines;
      // The first gap ends the list: with Item1, Item2 and Item4 the result has two lines.
      for (int n = 1;; ++n) {
        std::string v = item(n);
        if (v.empty()) break;
        lines.push_back(std::move(v));
      }
      c.ReplaceList(TLanguageList::Lines, lines);
    }
  });
}

// Null until a language file is first requested. The pointer dangles once the cache is freed or
// replaced for another file name, so fetch it anew instead of keeping it.
const TSpeedyIniFile* LanguageIniCache() { return Cache().get(); }

void FreeLanguageIniCache() { Cache().reset(); }

void LoadFormLanguage(ILanguageTarget& target, const std::string& section) {
  if (LanguageFileName.empty()) return;
  auto& cache = Cache();
  // The reader is reused while the name stays the same, so edits to the file show only after
  // FreeLanguageIniCache.
  if (!cache || cache->FileName() != LanguageFileName) {
    cache = std::make_unique<TSpeedyIniFile>();
    cache->Load(LanguageFileName);
  }
  TLanguageIniFile applier(nullptr);
  // The applier has no owner to take a name from, so the section has to be set before Apply.
  applier.SetFormName(section.empty() ? target.Name() : section);
  applier.Apply(*cache, target);
}

void LoadFormLanguage(TComponent* form, const std::string& section) {
  if (!form) return;
  TComponentLanguageTarget target(form);
  LoadFormLanguage(target, section);
}
