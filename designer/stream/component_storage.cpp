#include "designer/stream/component_storage.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "designer/stream/band_links.h"
#include "platform/component/class_builder.h"
#include "platform/component/control.h"
#include "platform/component/converters.h"

namespace {

std::atomic<designer::TEditorControlTest>& EditorControlTest() {
  static std::atomic<designer::TEditorControlTest> test{nullptr};
  return test;
}

bool IsEditorControl(const TControl* control) {
  const designer::TEditorControlTest test = EditorControlTest().load();
  return test != nullptr && test(control);
}

}  // namespace

namespace designer {

void HandComponentsTo(TComponent* from, TComponent* to) {
  if (!from || !to || from == to) return;
  // All of them go, so none has to hear that the others went: links among
  // them stay as they are.
  TComponent::MoveComponentsQuietly(from->ComponentList(), to);
}

void SetEditorControlTest(TEditorControlTest test) { EditorControlTest().store(test); }

}  // namespace designer

namespace {

// Where the root that starts at the stream's position ends: behind its
// stored length (binary), or behind its closing "end" at the start of a
// line and the white space after it (text). The end of the stream when
// neither can be found.
std::int64_t EndOfRoot(TStream& stream) {
  const std::int64_t start = stream.Position();
  const std::int64_t size = stream.Size();
  std::int64_t end = size;
  try {
    std::uint8_t first = 0;
    if (stream.Read(&first, 1) == 1 && first == 0xFF) {
      stream.SetPosition(start);
      ReadResHeader(stream);  // checks the stored length against the stream
      stream.Seek(-4, soCurrent);
      std::uint8_t len[4];
      stream.ReadBuffer(len, 4);
      const std::uint32_t length = len[0] | (len[1] << 8) | (len[2] << 16) | (static_cast<std::uint32_t>(len[3]) << 24);
      end = std::min<std::int64_t>(size, stream.Position() + length);
    } else {
      stream.SetPosition(start);
      const std::string text = stream.ReadString(size - start);
      std::size_t at = 0;
      while ((at = text.find("end", at)) != std::string::npos) {
        const bool lineStart = at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
        const std::size_t after = at + 3;
        const bool lineEnd = after == text.size() || text[after] == '\r' || text[after] == '\n';
        if (lineStart && lineEnd && at > 0) {
          std::size_t next = after;
          while (next < text.size() && static_cast<unsigned char>(text[next]) <= ' ') ++next;
          end = start + static_cast<std::int64_t>(next);
          break;
        }
        at = after;
      }
    }
  } catch (const Exception&) {
    // A header that cannot even be read: nothing behind it can be trusted.
  }
  stream.SetPosition(start);
  return end;
}

// Every control inside container (any depth) that owner owns, but the
// editor's selection frame.
void CollectOwnedControls(TWinControl* container, TComponent* owner, std::vector<TControl*>& out) {
  for (TControl* c : container->ControlList()) {
    if (IsEditorControl(c)) continue;
    if (c->Owner() == owner) out.push_back(c);
    if (auto* inner = component::DynamicCast<TWinControl>(c)) CollectOwnedControls(inner, owner, out);
  }
}

}  // namespace

// --- TComponentLoader --------------------------------------------------------------

const TClassInfo& TComponentLoader::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TComponentLoader>("TComponentLoader", &TComponent::StaticClass()).Creatable().Build();
  return info;
}

TComponentLoader::TComponentLoader(TComponent* owner) : TComponent(owner) {}

void TComponentLoader::ReadComponentStream(TComponent* root, TStream& stream) {
  if (!root) throw EReadError("Kein Ziel zum Lesen der Komponente");
  const std::int64_t start = stream.Position();
  TMemoryStream text;
  try {
    std::uint8_t first = 0;
    stream.ReadBuffer(&first, 1);
    stream.Seek(-1, soCurrent);
    if (first == 0xFF) {
      ObjectResourceToText(stream, text);
    } else {
      // Through the binary form and back: the handler sees canonical text.
      TMemoryStream binary;
      ObjectTextToBinary(stream, binary);
      binary.SetPosition(0);
      ObjectBinaryToText(binary, text);
    }
  } catch (...) {
    // A root that cannot be parsed: the next one starts behind it.
    stream.SetPosition(start);
    stream.SetPosition(EndOfRoot(stream));
    throw;
  }
  text.SetPosition(0);
  if (BeforeComponentRead) {
    BeforeComponentRead(text);
    text.SetPosition(0);
  }

  auto* windowed = component::DynamicCast<TWinControl>(root);
  TComponent* owner = root->Owner();
  auto handBack = [&] {
    if (!windowed || !owner) return;
    const TBandLinks links = RecordBandLinks(windowed);
    designer::HandComponentsTo(root, owner);
    RestoreBandLinks(links);
  };
  BeginGlobalLoading();
  try {
    TMemoryStream binary(component::TextToBinary(text.DataString()));
    TReader reader(binary);
    reader.OnError = OnError;
    reader.OnSetName = OnSetName;
    reader.OnReferenceName = OnReferenceName;
    reader.ReadRootComponent(root);
    handBack();
    if (AfterComponentRead) AfterComponentRead(root);
    NotifyGlobalLoading();
  } catch (...) {
    try {
      handBack();
    } catch (const Exception&) {
      // The read's own error is the one to report.
    }
    EndGlobalLoading();
    throw;
  }
  EndGlobalLoading();
}

// --- TComponentSaver ---------------------------------------------------------------

const TClassInfo& TComponentSaver::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TComponentSaver>("TComponentSaver", &TComponent::StaticClass()).Creatable().Build();
  return info;
}

TComponentSaver::TComponentSaver(TComponent* owner) : TComponent(owner) {}

void TComponentSaver::WriteComponentStream(TComponent* root, TStream& stream) {
  if (!root) return;
  TComponent* owner = root->Owner();
  auto* windowed = component::DynamicCast<TWinControl>(root);
  std::vector<TControl*> moved;
  TBandLinks links;
  if (windowed && owner) {
    CollectOwnedControls(windowed, owner, moved);
    links = RecordBandLinks(windowed);
  }
  auto handBack = [&] {
    if (moved.empty()) return;
    links = RecordBandLinks(windowed);
    std::vector<TComponent*> back;
    for (TControl* c : moved)
      if (c->Owner() == root) back.push_back(c);
    TComponent::MoveComponentsQuietly(back, owner);
    RestoreBandLinks(links);
  };
  try {
    // Only the way they are written changes: the move is not announced, so
    // no band forgets its footer meanwhile.
    TComponent::MoveComponentsQuietly(std::vector<TComponent*>(moved.begin(), moved.end()), root);
    if (!moved.empty()) RestoreBandLinks(links);
    if (DataFormat != TDataFormat::dfText) {
      WriteComponentRes(stream, root->ClassName(), root);
    } else {
      TMemoryStream resource;
      WriteComponentRes(resource, root->ClassName(), root);
      resource.SetPosition(0);
      TMemoryStream text;
      ObjectResourceToText(resource, text);
      text.SetPosition(0);
      if (BeforeComponentWrite) {
        BeforeComponentWrite(text);
        text.SetPosition(0);
      }
      stream.CopyFrom(text, text.Size());
    }
  } catch (...) {
    try {
      handBack();
    } catch (const Exception&) {
      // The write's own error is the one to report.
    }
    throw;
  }
  handBack();
}
