/*
 * Turns an application descriptor into JSON skin documents and saves them below a root folder. The
 * documents are the application file in AppSkins, one shared-skins file for the framework skin,
 * and one control-skin file per separately stored skin under AppSkins\<class>. Each writer gathers
 * the colorizers, visual parts, non-client lists, looks and control skins its document reaches
 * into name-keyed maps, with m_names giving each object's written name by identity. It then closes
 * their dependencies and writes these registries beside the content. Writers made for nested files
 * share the written-skin set and the pending-file list but keep their own maps. Every document is
 * serialized into the pending list first, and WriteFiles writes them through temporary files only
 * after all were built, so any refusal while building writes nothing and answers E_FAIL.
 */
#include "Device/QvFramework/ControlBase/Storage/JsonSkinWriter.h"

#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinFormat.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Device/QvFramework/Utilities/Storage/SkinFormatKeys.h"
#include "Platform/Base/Utf.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Files/Files.h"

#include <climits>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>

namespace Qv {
namespace {

using OrderedJson = JsonSkinWriter::Json;
using String = JsonSkinWriter::String;
using WrittenNames = JsonSkinWriter::WrittenNames;

// Every refusal is a std::runtime_error; SaveApplicationFile catches it and answers E_FAIL.
[[noreturn]] void Refuse(const std::string& message) { throw std::runtime_error(message); }

[[noreturn]] void FailToWrite() { throw std::runtime_error("failed to write file"); }

std::string Utf8(const String& text) { return JsonSkinWriter::ToUtf8(text); }

// The UTF-16 surrogate ranges, which ToUtf8 uses to join pairs and to refuse lone halves.
bool IsHighSurrogate(WCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(WCHAR unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// An object with room for the keys its record can have, and an array with room for count elements.
OrderedJson ObjectOf(size_t keys) {
  OrderedJson object = OrderedJson::object();
  // Reserving only spares reallocations as keys are added; the returned object is still empty.
  object.get_ref<OrderedJson::object_t&>().reserve(keys);
  return object;
}

OrderedJson ArrayOf(size_t count) {
  OrderedJson array = OrderedJson::array();
  array.get_ref<OrderedJson::array_t&>().reserve(count);
  return array;
}

// A control skin's identity for every skin map and set here: class, skin name and text list
// together.
ControlSkinKey KeyOf(const LSkinDescriptor& skin) {
  return ControlSkinKey{skin.GetClassName(), skin.GetSkinName(), skin.GetTextList()};
}

// Only anonymous names, empty or starting with '*', get numbered suffixes in Collect.
bool IsAnonymousName(const String& name) { return name.IsEmpty() || name.GetCString()[0] == u'*'; }

// The name object is written under in its document (identity the object that stands for it).
const String& WrittenName(const WrittenNames& names, const void* identity, const String& own) {
  // Identity is the object's address; an object that was never collected is written under its own
  // name.
  const auto found = names.find(identity);
  return found == names.end() ? own : found->second;
}

template <class T>
const String& WrittenName(const WrittenNames& names, const T& object) {
  return WrittenName(names, &object, object.GetName());
}

// "#RRGGBBAA", upper-case digits.
std::string ColorText(const RGBAColor& color) {
  // Pack keeps alpha in the top byte and red, green, blue below it, so alpha is moved last.
  // Example: packed 0x80FF0010 gives "#FF001080". The buffer holds the nine characters and the
  // terminator.
  const ULONG packed = color.Pack();
  char text[10];
  std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", static_cast<unsigned>((packed >> 16) & 0xFF),
                static_cast<unsigned>((packed >> 8) & 0xFF), static_cast<unsigned>(packed & 0xFF),
                static_cast<unsigned>((packed >> 24) & 0xFF));
  return text;
}

// The word of an enumerated field's value, its words listed by value from 0. A value without a
// word would be written as null, which the reader refuses together with the whole document, so
// the save is refused instead.
const std::string& WordOf(LONG value, std::initializer_list<const std::string*> words, const char* field) {
  // Words are indexed by value. Example: a resize value of 3, past the three words, refuses with
  // "no word for resize type 3", and a negative value refuses the same way.
  if (value >= 0 && static_cast<size_t>(value) < words.size()) return *words.begin()[value];
  Refuse(std::string("no word for ") + field + " " + std::to_string(value));
}

const std::string& ColorTypeWord(LONG type) {
  return WordOf(type, {&SkinValue::Solid, &SkinValue::LinearGradient, &SkinValue::RadialGradient}, "colour type");
}

const std::string& ResizeWord(LONG resize) {
  return WordOf(resize, {&SkinValue::Stretch, &SkinValue::Tile, &SkinValue::Center}, "resize type");
}

const std::string& OverflowWord(LONG overflow) {
  return WordOf(overflow, {&SkinValue::Clip, &SkinValue::Expand, &SkinValue::Wrap}, "text overflow");
}

const std::string& CreateParamTypeWord(const String& typeName) {
  // type stays -1 unless ParseType sets it, and -1 finds no word, so an unknown type name refuses
  // the save.
  int type = -1;
  LCreateParamTable::ParseType(typeName, type);
  return WordOf(type, {&SkinValue::Bool, &SkinValue::Integer, &SkinValue::Real, &SkinValue::String},
                "create parameter type");
}

OrderedJson WriteColorizer(const LColorizer& colorizer, const WrittenNames& names) {
  OrderedJson record = ObjectOf(8);
  record[SkinKey::Name] = Utf8(WrittenName(names, colorizer));
  record[SkinKey::Color] = ColorText(colorizer.GetColor());
  record[SkinKey::Type] = ColorTypeWord(colorizer.GetColorType());
  // Only the two gradient types carry the end colour and coordinates; a solid colorizer writes
  // name, colour and type.
  if (colorizer.GetColorType() == LColorizer::LinearGradient ||
      colorizer.GetColorType() == LColorizer::RadialGradient) {
    record[SkinKey::GradientEndColor] = ColorText(colorizer.GetEndColor());
    record[SkinKey::GradientStartX] = static_cast<double>(colorizer.GetStartX());
    record[SkinKey::GradientStartY] = static_cast<double>(colorizer.GetStartY());
    record[SkinKey::GradientEndX] = static_cast<double>(colorizer.GetEndX());
    record[SkinKey::GradientEndY] = static_cast<double>(colorizer.GetEndY());
  }
  return record;
}

void WriteImageArea(const ImageFileSpec& area, const std::string& fileKey, const std::string& xKey,
                    const std::string& yKey, OrderedJson& record) {
  // An area without a file writes none of its three keys, so its location is not kept either.
  if (area.file.IsEmpty()) return;
  // Only the image's file name is stored, with no folder; see GetImageFileName.
  record[fileKey] = Utf8(JsonSkinWriter::GetImageFileName(area.file));
  record[xKey] = area.x;
  record[yKey] = area.y;
}

OrderedJson WritePart(const LVisualPartDescriptor& part, const WrittenNames& names) {
  OrderedJson record = ObjectOf(12);
  record[SkinKey::Name] = Utf8(WrittenName(names, part));
  record[SkinKey::Width] = part.GetWidth();
  record[SkinKey::Height] = part.GetHeight();
  record[SkinKey::Resize] = ResizeWord(part.GetResizeType());
  // The alpha modulation is written only with a colorizer, so without one it is not kept.
  if (part.GetColorizer()) {
    record[SkinKey::Colorizer] = Utf8(WrittenName(names, *part.GetColorizer()));
    record[SkinKey::ColorizerAlphaMod] = static_cast<double>(part.GetAlphaModulation());
  }
  WriteImageArea(part.GetImage(), SkinKey::ImageFile, SkinKey::ImageLocX, SkinKey::ImageLocY, record);
  WriteImageArea(part.GetMask(), SkinKey::MaskFile, SkinKey::MaskLocX, SkinKey::MaskLocY, record);
  return record;
}

// The name of the visual part a record refers to; a docked part without one cannot be read back.
const String& VisualPartName(const LDockedPart* docked, const WrittenNames& names) {
  // Refuses both a null docked part and one without a visual part.
  if (docked == nullptr || !docked->GetVisualPart()) Refuse("docked part without visual part");
  return WrittenName(names, *docked->GetVisualPart());
}

OrderedJson WriteDockedPart(const LDockedPart& docked, const WrittenNames& names) {
  const DockingSpec& docking = docked.GetDocking();
  OrderedJson record = ObjectOf(7);
  record[SkinKey::Name] = Utf8(VisualPartName(&docked, names));
  // Each side pairs its flag in docking.sides with its key and offset.
  const struct {
    LONG side;
    const std::string& key;
    LONG value;
  } sides[] = {{DockingSpec::Left, SkinKey::OffsetLeft, docking.left},
               {DockingSpec::Top, SkinKey::OffsetTop, docking.top},
               {DockingSpec::Right, SkinKey::OffsetRight, docking.right},
               {DockingSpec::Bottom, SkinKey::OffsetBottom, docking.bottom}};
  for (const auto& side : sides) {
    // Only flagged sides get an offset. Example: sides Left|Top writes OffsetLeft and OffsetTop
    // and nothing for right or bottom.
    if ((docking.sides & side.side) != 0) record[side.key] = side.value;
  }
  // Width and height are written only when the docking says it has them.
  if (docking.hasWidth) record[SkinKey::Width] = docking.width;
  if (docking.hasHeight) record[SkinKey::Height] = docking.height;
  return record;
}

OrderedJson WriteNonClientList(const LNonClientList& list, const WrittenNames& names) {
  OrderedJson record = ObjectOf(2);
  record[SkinKey::Name] = Utf8(WrittenName(names, list));
  const LNonClientList::Parts& parts = list.GetDockedParts();
  // Each docked part is written through WriteDockedPart, in list order, so a part without a visual
  // part refuses the whole list.
  OrderedJson entries = ArrayOf(parts.GetCount());
  for (ULONG index = 0; index < parts.GetCount(); ++index) {
    entries.push_back(WriteDockedPart(*parts.GetAt(index), names));
  }
  record[SkinKey::Parts] = std::move(entries);
  return record;
}

OrderedJson WriteTextObject(const LLookTextDescriptor& text, const WrittenNames& names) {
  const LookTextPlacement& placement = text.GetPlacement();
  // Checked before anything is written, since the record must name the foreground part.
  if (!text.GetForegroundPart()) Refuse("look text without foreground part");
  OrderedJson record = ObjectOf(7);
  record[SkinKey::XAlignment] = static_cast<double>(placement.xAlignment);
  // Each relative and absolute offset is a two-element array, first the left value and then the
  // right one.
  record[SkinKey::XRelOffset] = {static_cast<double>(placement.xRelativeLeft),
                                 static_cast<double>(placement.xRelativeRight)};
  record[SkinKey::XAbsOffset] = {placement.xAbsoluteLeft, placement.xAbsoluteRight};
  record[SkinKey::YAlignment] = static_cast<double>(placement.yAlignment);
  record[SkinKey::YRelOffset] = {static_cast<double>(placement.yRelativeTop),
                                 static_cast<double>(placement.yRelativeBottom)};
  record[SkinKey::YAbsOffset] = {placement.yAbsoluteTop, placement.yAbsoluteBottom};
  record[SkinKey::Part] = Utf8(WrittenName(names, *text.GetForegroundPart()));
  return record;
}

OrderedJson WriteStringTable(const LStringTable& table) {
  const LStringTable::EntryMap& entries = table.GetEntries();
  OrderedJson array = ArrayOf(entries.size());
  // Entries are written in the entry map's order, the entry's own text under the help key.
  for (const auto& [id, entry] : entries) {
    OrderedJson record = ObjectOf(3);
    record[SkinKey::Id] = Utf8(id);
    record[SkinKey::Help] = Utf8(entry.text);
    OrderedJson texts = ArrayOf(entry.texts.size());
    // Each locale's text becomes an object with the locale id and the text.
    for (const auto& [locale, text] : entry.texts) {
      OrderedJson object = ObjectOf(2);
      object[SkinKey::Lcid] = static_cast<ULONG>(locale);
      object[SkinKey::Text] = Utf8(text);
      texts.push_back(std::move(object));
    }
    record[SkinKey::Strings] = std::move(texts);
    array.push_back(std::move(record));
  }
  return array;
}

OrderedJson WriteCreateParams(const LCreateParamTable& table) {
  const LCreateParamTable::ParamMap& params = table.GetParams();
  OrderedJson array = ArrayOf(params.size());
  // Each parameter's pair holds the value first and the type name second.
  for (const auto& [id, valueAndType] : params) {
    OrderedJson record = ObjectOf(3);
    record[SkinKey::Id] = Utf8(id);
    record[SkinKey::Type] = CreateParamTypeWord(valueAndType.second);
    record[SkinKey::Value] = Utf8(valueAndType.first);
    array.push_back(std::move(record));
  }
  return array;
}

// The reader requires a reference in every layout record: a kind without one refuses the save.
std::string PositionReference(const LayoutPosition& position) {
  // A named reference writes the name. The other kinds map by value, 0 to the parent and 1 to the
  // client keyword, and any further kind refuses.
  if (position.ReferenceKind == LayoutPosition::Named) return Utf8(position.ReferenceName);
  return WordOf(position.ReferenceKind, {&SkinKey::Parent, &SkinKey::Client}, "position reference kind");
}

std::string SizeReference(const LayoutSize& size) {
  // A named width or height is the referenced name behind a prefix. Example: NamedWidth of "Title"
  // writes "~WID~Title".
  static const String WidthPrefix(u"~WID~");
  static const String HeightPrefix(u"~HGT~");
  if (size.Kind == LayoutSize::NamedSpan) return Utf8(size.ReferenceName);
  if (size.Kind == LayoutSize::NamedWidth) return Utf8(WidthPrefix + size.ReferenceName);
  if (size.Kind == LayoutSize::NamedHeight) return Utf8(HeightPrefix + size.ReferenceName);
  // Kinds that are not named map by value to parent, client or self; any other kind refuses.
  return WordOf(size.Kind, {&SkinKey::Parent, &SkinKey::Client, &SkinKey::Self}, "size reference kind");
}

std::string LimitReference(const LayoutSizeLimit& limit) {
  // An unreferenced limit refers to itself; the children name becomes the children keyword and any
  // other name is written as it is.
  if (!limit.Referenced) return SkinKey::Self;
  return limit.ReferenceName == ChildrenName ? SkinKey::Children : Utf8(limit.ReferenceName);
}

// The offsets every layout record ends with; the absolute one a double also when integral (64.0).
void WriteOffsets(float relative, double absolute, OrderedJson& record) {
  // The relative offset goes through float to double, so it is written as a JSON number with a
  // fraction.
  record[SkinKey::RelOffset] = static_cast<double>(relative);
  record[SkinKey::AbsOffset] = absolute;
}

OrderedJson WritePosition(const LayoutPosition& position) {
  OrderedJson record = ObjectOf(5);
  record[SkinKey::Anchor] = static_cast<double>(position.Anchor);
  // Anchor is written as a double and Docked as it is held; the reference is checked before the
  // offsets are added.
  record[SkinKey::Docked] = position.Docked;
  record[SkinKey::Reference] = PositionReference(position);
  WriteOffsets(position.RelativeOffset, position.AbsoluteOffset, record);
  return record;
}

template <class Record>
OrderedJson WriteSizeRecord(const Record& size, const std::string& reference) {
  OrderedJson record = ObjectOf(3);
  record[SkinKey::Reference] = reference;
  WriteOffsets(size.RelativeOffset, size.AbsoluteOffset, record);
  return record;
}

OrderedJson WritePlacement(const LayoutPosition& position, const LayoutSize& size, const LayoutSizeLimit& minimum,
                           const LayoutSizeLimit& maximum) {
  OrderedJson record = ObjectOf(4);
  record[SkinKey::Position] = WritePosition(position);
  // Size and both limits share one record shape: a reference and the two offsets.
  record[SkinKey::Size] = WriteSizeRecord(size, SizeReference(size));
  record[SkinKey::MinSize] = WriteSizeRecord(minimum, LimitReference(minimum));
  record[SkinKey::MaxSize] = WriteSizeRecord(maximum, LimitReference(maximum));
  return record;
}

OrderedJson WriteLayout(const LLayoutDescriptor& layout) {
  OrderedJson record = ObjectOf(7);
  // Every layout field is written whatever its value, and both axes always get a placement.
  record[SkinKey::Clip] = layout.Clip;
  record[SkinKey::ZOrder] = layout.ZOrder;
  record[SkinKey::LOrder] = layout.LayoutOrder;
  record[SkinKey::TabStop] = layout.TabStop;
  record[SkinKey::Visible] = layout.Visible;
  record[SkinKey::XPlacement] = WritePlacement(layout.XPosition, layout.XSize, layout.XMinimum, layout.XMaximum);
  record[SkinKey::YPlacement] = WritePlacement(layout.YPosition, layout.YSize, layout.YMinimum, layout.YMaximum);
  return record;
}

// The family, size and style a font sets, as a skin font and a control font carry them.
void WriteFontFields(const LFontDescriptor& font, OrderedJson& record) {
  // A field at its default (empty family, size 0, style -1) is left out, so those values cannot be
  // stored explicitly.
  if (!font.Family.IsEmpty()) record[SkinKey::Family] = Utf8(font.Family);
  if (font.Size != 0.0f) record[SkinKey::Size] = static_cast<double>(font.Size);
  if (font.Style != -1) record[SkinKey::Style] = font.Style;
}

OrderedJson WriteControlFont(const LFontDescriptor* font, bool inheritsFromParent) {
  OrderedJson record = ObjectOf(7);
  // The inherit flag is written only when false. A control that inherits and has no font gives an
  // empty record, which WriteSubControl drops.
  if (!inheritsFromParent) record[SkinKey::InheritsFromParent] = false;
  if (font == nullptr) return record;
  if (font->SizeIsRelative) record[SkinKey::SizeIsRelative] = true;
  WriteFontFields(*font, record);
  // The overflow fields are skipped at -1; any other value must have a word or the save is
  // refused.
  if (font->XOverflow != -1) record[SkinKey::XOverflow] = OverflowWord(font->XOverflow);
  if (font->YOverflow != -1) record[SkinKey::YOverflow] = OverflowWord(font->YOverflow);
  return record;
}

// True only for a table that exists and has at least one entry, so empty tables are never written.
bool HasEntries(const LStringTable* table) { return table != nullptr && !table->GetEntries().empty(); }

// The text descriptor whose values a look's record carries: the entry's override where it has one
// with values, else the base look's; null when the base look has none.
const LLookTextDescriptor* GetWrittenText(const LLookDescriptor& look) {
  // The base look is dereferenced unchecked; CollectLook refuses a look-list entry without a base
  // before any look reaches here. Without base text, no text is written even when the entry has an
  // override.
  const LLookTextDescriptor* base = look.GetBaseLook()->GetTextDescriptor().Get();
  if (base == nullptr) return nullptr;
  const LLookTextDescriptor* override = look.GetTextDescriptorOverride().Get();
  // The no-text override has no values to write.
  if (override == nullptr || override == LLookTextDescriptor::GetNoText().Get()) return base;
  // An override with values replaces the base text entirely; the two are not merged.
  return override;
}

OrderedJson WriteSubControl(const LControlDescriptor& control) {
  const RCPtr<LSkinDescriptor>& skin = control.GetSkin();
  // The reader needs the skin of every subcontrol.
  if (!skin) Refuse("subcontrol without skin: " + Utf8(control.GetName()));
  OrderedJson record = ObjectOf(8);
  record[SkinKey::Name] = Utf8(control.GetName());
  record[SkinKey::Class] = Utf8(control.GetClassName());
  record[SkinKey::Skin] = Utf8(skin->GetSkinName());
  // Marks a skin kept in its own file, so the record refers to that file rather than to the
  // document's records.
  if (skin->IsStoredSeparately()) record[SkinKey::Storage] = SkinValue::External;
  const LCreateParamTable* params = control.GetCreateParams().Get();
  // Create parameters are written only when the table exists and holds any.
  if (params != nullptr && !params->GetParams().empty()) record[SkinKey::CreateParams] = WriteCreateParams(*params);
  if (HasEntries(control.GetStringTable().Get())) {
    record[SkinKey::StringTable] = WriteStringTable(*control.GetStringTable());
  }
  // The layout is required; a control without one refuses the save.
  if (!control.GetLayoutDescriptor()) Refuse("subcontrol without layout: " + Utf8(control.GetName()));
  record[SkinKey::Layout] = WriteLayout(*control.GetLayoutDescriptor());
  OrderedJson font = WriteControlFont(control.GetFont().Get(), control.GetFontInheritsFromParent());
  // An empty font record is dropped, so a control that inherits with no font writes no font key.
  if (!font.empty()) record[SkinKey::Font] = std::move(font);
  return record;
}

OrderedJson WriteLookList(const LookList* lookList, const WrittenNames& names) {
  // A null look list is written as an empty array.
  const ULONG count = lookList != nullptr ? lookList->GetCount() : 0;
  OrderedJson array = ArrayOf(count);
  for (ULONG index = 0; index < count; ++index) {
    const LLookDescriptor* look = lookList->GetAt(index).Get();
    if (look == nullptr) {
      // A null entry stays null so the positions of the later entries are kept.
      array.push_back(nullptr);
      continue;
    }
    // The entry is written as its base look's written name, the same name the looks registry uses.
    array.push_back(Utf8(WrittenName(names, *look->GetBaseLook())));
  }
  return array;
}

OrderedJson WriteControlSkin(const LSkinDescriptor& skin, const WrittenNames& names) {
  OrderedJson record = ObjectOf(4);
  record[SkinKey::Class] = Utf8(skin.GetClassName());
  record[SkinKey::Skin] = Utf8(skin.GetSkinName());
  record[SkinKey::LookList] = WriteLookList(skin.GetLookList().Get(), names);
  // The subcontrol collection is dereferenced unchecked.
  const LSkinDescriptor::SubControls& subControls = *skin.GetSubControls();
  if (subControls.GetCount() > 0) {
    // The collection is complete when the registries are written.
    OrderedJson array = ArrayOf(subControls.GetCount());
    for (ULONG index = 0; index < subControls.GetCount(); ++index) {
      array.push_back(WriteSubControl(*subControls.GetAt(index)));
    }
    record[SkinKey::SubControls] = std::move(array);
  }
  return record;
}

OrderedJson WriteLook(const LLookDescriptor& look, const WrittenNames& names) {
  const LLookDescriptorBase& base = *look.GetBaseLook();
  const LDockedPart* client = base.GetClientPart().Get();
  OrderedJson record = ObjectOf(4);
  record[SkinKey::Name] = Utf8(WrittenName(names, base));
  OrderedJson clientPart = ObjectOf(5);
  // VisualPartName refuses a missing client part before the offsets below dereference it.
  clientPart[SkinKey::Name] = Utf8(VisualPartName(client, names));
  // All four client offsets are written, while docked parts in lists write only their flagged
  // sides.
  clientPart[SkinKey::OffsetLeft] = client->GetDocking().left;
  clientPart[SkinKey::OffsetTop] = client->GetDocking().top;
  clientPart[SkinKey::OffsetRight] = client->GetDocking().right;
  clientPart[SkinKey::OffsetBottom] = client->GetDocking().bottom;
  record[SkinKey::ClientPart] = std::move(clientPart);
  // Name and list records come from the same m_names, so the written name matches the list's
  // record.
  if (base.GetNonClientList()) record[SkinKey::NonClientList] = Utf8(WrittenName(names, *base.GetNonClientList()));
  // GetWrittenText picks which text is written; CloseDependencies collected the same text's
  // foreground part.
  if (const LLookTextDescriptor* text = GetWrittenText(look)) record[SkinKey::Text] = WriteTextObject(*text, names);
  return record;
}

}  // namespace

// writtenSkins and pending are held by reference and shared with the writer that made this one, so
// they must outlive it.
JsonSkinWriter::JsonSkinWriter(const String& root, LONG followExternal, WrittenSkins& writtenSkins,
                               PendingFiles& pending)
    : m_root(root), m_followExternal(followExternal), m_writtenSkins(writtenSkins), m_pending(pending) {}

QVRESULT JsonSkinWriter::SaveApplicationFile(const RCPtr<LApplicationDescriptor>& application, const String& root,
                                             const String& fileName, LONG followExternal,
                                             const SkinRegistries* loaded) {
  // Any exception from building or writing answers E_FAIL. A failure inside WriteFiles leaves the
  // files it already wrote in place.
  try {
    WrittenSkins writtenSkins;
    PendingFiles pending;
    JsonSkinWriter writer(root, followExternal, writtenSkins, pending);
    // All documents are built before any file is written.
    const Json document = writer.WriteApplicationDescriptor(application.Get(), loaded);
    // The application file is added after the stored skins' files were added during
    // WriteApplicationDescriptor.
    writer.AddFile(AppSkinsFolder, fileName, document);
    WriteFiles(root, pending);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

JsonSkinWriter::Json JsonSkinWriter::WriteApplicationDescriptor(const LApplicationDescriptor* application,
                                                                 const SkinRegistries* loaded) {
  if (application == nullptr) Refuse("application descritor is nullptr");
  // Writing the skins first fills the maps, and the framework skin goes to its own file instead of
  // this array.
  Json skins = WriteAppSkins(application->GetSkins());
  // Records of the last loaded descriptor's registries are collected too, so they are carried into
  // the saved application.
  if (loaded != nullptr) CollectLoaded(*loaded);
  // Each stored skin is saved once. The nested writer has its own maps, so m_storedSkins does not
  // change while this loop runs.
  for (const auto& [key, skin] : m_storedSkins) {
    if (m_writtenSkins.count(key) != 0) continue;
    SaveSkinFile(skin.Get(), skin->GetClassName(), m_writtenSkins);
    m_writtenSkins.insert(key);
  }
  // Must run after all collecting and before WriteRegistries, or parts, lists and colorizers
  // reached only through looks would be missing.
  CloseDependencies();

  Json document = ObjectOf(9);
  document[SkinKey::Version] = 1;
  document[SkinKey::Name] = Utf8(application->GetName());
  const Array<ULONG>& locales = application->GetLocales();
  Json localeArray = ArrayOf(locales.GetCount());
  for (ULONG index = 0; index < locales.GetCount(); ++index) localeArray.push_back(locales.GetAt(index));
  document[SkinKey::Locales] = std::move(localeArray);
  // Registries go into the document before the skins array is moved in.
  WriteRegistries(document);
  document[SkinKey::Skins] = std::move(skins);
  return document;
}

JsonSkinWriter::Json JsonSkinWriter::WriteAppSkins(const LApplicationDescriptor::Skins& skins) {
  Json array = ArrayOf(skins.GetCount());
  for (ULONG index = 0; index < skins.GetCount(); ++index) {
    const LAppSkin* skin = skins.GetAt(index).Get();
    if (skin == nullptr) Refuse("application skin is nullptr");
    // The framework skin is saved as a shared-skins file with external skins followed and a fresh
    // written set. It is left out of the application's skins array.
    if (skin->GetName().Name == FrameworkSkinName) {
      WrittenSkins ownSet;
      SaveAppSkinFile(skin, 1, ownSet);
      continue;
    }
    array.push_back(WriteAppSkin(*skin));
  }
  return array;
}

JsonSkinWriter::Json JsonSkinWriter::WriteAppSkin(const LAppSkin& skin) {
  Json record = ObjectOf(5);
  record[SkinKey::Name] = Utf8(skin.GetName().Name);
  // The application skin record carries the same content keys as its shared-skins document.
  WriteSkinContent(skin, record);
  return record;
}

void JsonSkinWriter::WriteSkinContent(const LAppSkin& skin, Json& object) {
  const StringArrayT<WCHAR, char>& suffixes = skin.GetName().Suffixes;
  // Suffixes, a non-empty font and a non-empty string table are each written only when present.
  if (suffixes.GetCount() > 0) {
    Json array = ArrayOf(suffixes.GetCount());
    for (ULONG index = 0; index < suffixes.GetCount(); ++index) array.push_back(Utf8(suffixes.GetAt(index)));
    object[SkinKey::Suffixes] = std::move(array);
  }
  if (const LFontDescriptor* font = skin.GetFont().Get()) {
    Json fontObject = ObjectOf(3);
    WriteFontFields(*font, fontObject);
    if (!fontObject.empty()) object[SkinKey::Font] = std::move(fontObject);
  }
  if (HasEntries(skin.GetStringTable().Get())) object[SkinKey::StringTable] = WriteStringTable(*skin.GetStringTable());
  // Writing the roots also collects their skin trees into this writer's maps.
  if (skin.GetRoots().GetCount() > 0) object[SkinKey::SubControls] = WriteSubControls(skin.GetRoots());
}

JsonSkinWriter::Json JsonSkinWriter::WriteAppSkinDocument(const LAppSkin* skin) {
  if (skin == nullptr) Refuse("application skin is nullptr");
  // The roots first: they collect what the registries hold.
  Json content = ObjectOf(4);
  WriteSkinContent(*skin, content);
  CloseDependencies();
  Json document = ObjectOf(10);
  document[SkinKey::Version] = 1;
  WriteRegistries(document);
  // The content keys are moved into the document after the version and registries.
  for (auto& item : content.items()) document[item.key()] = std::move(item.value());
  return document;
}

void JsonSkinWriter::SaveAppSkinFile(const LAppSkin* skin, LONG followExternal, WrittenSkins& writtenSkins) {
  // A separate writer keeps the shared file's registries to what that skin reaches, while its file
  // still joins the shared pending list.
  JsonSkinWriter writer(m_root, followExternal, writtenSkins, m_pending);
  const Json document = writer.WriteAppSkinDocument(skin);
  // The file is named after the skin's name with the app-skin extension, in the shared skins
  // folder.
  writer.AddFile(SharedSkinsFolder, skin->GetName().Name + AppSkinDotExtension, document);
}

void JsonSkinWriter::SaveSkinFile(const LSkinDescriptor* skin, const String& className,
                                  WrittenSkins& writtenSkins) {
  // The class and skin names come from skin files: both become single components of the path.
  const String classFolder = MakeFileName(className);
  if (!SkinUtils::IsPathComponent(classFolder)) Refuse("control class is no folder name: " + Utf8(className));
  if (skin == nullptr) Refuse("skin descriptor is nullptr");
  // Reserved characters become '#'. Example: skin "A/B" becomes the file "A#B" followed by the
  // skin extension.
  const String fileName = MakeFileName(skin->GetSkinName()) + SkinDotExtension;
  if (!SkinUtils::IsPathComponent(fileName)) Refuse("control skin is no file name: " + Utf8(skin->GetSkinName()));
  // With followExternal 0, separately stored skins this file reaches are only referred to as
  // external and are not collected.
  JsonSkinWriter writer(m_root, 0, writtenSkins, m_pending);
  const Json document = writer.WriteSkinDocument(skin);
  // The file goes to AppSkins\<class folder>.
  writer.AddFile(File::JoinPath(AppSkinsFolder, classFolder), fileName, document);
}

JsonSkinWriter::Json JsonSkinWriter::WriteSkinDocument(const LSkinDescriptor* skin) {
  if (skin == nullptr) Refuse("skin descriptor is nullptr");
  // The subcontrols are written first because that collects their skins; the look list is
  // collected next, and dependencies are closed after both.
  Json subControls = WriteSubControls(*skin->GetSubControls());
  CollectLookList(skin->GetLookList().Get());
  CloseDependencies();
  Json document = ObjectOf(8);
  document[SkinKey::Version] = 1;
  WriteRegistries(document);
  // The look list is written with the same m_names the registries used, so each entry names an
  // existing look record.
  document[SkinKey::LookList] = WriteLookList(skin->GetLookList().Get(), m_names);
  document[SkinKey::SubControls] = std::move(subControls);
  return document;
}

void JsonSkinWriter::WriteRegistries(Json& object) const {
  // An empty map writes no key. Each record is written by its function with the written names, in
  // the map's name order.
  const auto write = [this, &object](const std::string& key, const auto& map, auto writeRecord) {
    if (map.empty()) return;
    Json array = ArrayOf(map.size());
    for (const auto& entry : map) array.push_back(writeRecord(*entry.second, m_names));
    object[key] = std::move(array);
  };
  write(SkinKey::Colorizers, m_colorizers, WriteColorizer);
  write(SkinKey::Parts, m_parts, WritePart);
  write(SkinKey::NonClientLists, m_nonClientLists, WriteNonClientList);
  write(SkinKey::Looks, m_looks, WriteLook);
  // Control skin records include the copies of stored skins, and the cycle check runs before they
  // are written.
  write(SkinKey::Controls, GetControlSkinRecords(), WriteControlSkin);
}

JsonSkinWriter::ControlSkinMap JsonSkinWriter::GetControlSkinRecords() const {
  // emplace keeps an existing record, so an inline skin with the same key as a stored one wins.
  ControlSkinMap records = m_controlSkins;
  // The document's copy of a stored skin is what the reader falls back on when the file fails.
  for (const auto& [key, skin] : m_storedSkins) records.emplace(key, skin);
  // A subcontrol reads its skin from these records unless it is stored separately: a record that
  // reaches itself that way would fail the whole document.
  enum class Visit { Entered, Left };
  // An iterative depth-first walk over the records, marking each key Entered while it is on the
  // current path and Left once its children are done.
  std::map<ControlSkinKey, Visit> visits;
  struct Frame {
    const ControlSkinKey* key;
    const LSkinDescriptor::SubControls* children;
    ULONG next;
  };
  for (const auto& [start, startSkin] : records) {
    if (visits.count(start) != 0) continue;
    // Each record not yet visited starts a new walk.
    std::vector<Frame> path{{&start, startSkin->GetSubControls().Get(), 0}};
    visits[start] = Visit::Entered;
    while (!path.empty()) {
      Frame& frame = path.back();
      // When all of a frame's children are done, the frame is marked Left and leaves the path.
      if (frame.next == frame.children->GetCount()) {
        visits[*frame.key] = Visit::Left;
        path.pop_back();
        continue;
      }
      // The child's skin is dereferenced unchecked; every record went through CollectSkin, which
      // refuses a subcontrol without skin.
      const LSkinDescriptor* child = frame.children->GetAt(frame.next++)->GetSkin().Get();
      // A separately stored child is read from its own file, so it cannot close a cycle through
      // these records.
      if (child->IsStoredSeparately()) continue;
      const auto record = records.find(KeyOf(*child));
      if (record == records.end()) continue;
      const auto visit = visits.find(record->first);
      // Reaching a key still on the path is a cycle. Example: A's subcontrol uses B and B's uses
      // A, so reaching A again refuses.
      if (visit != visits.end() && visit->second == Visit::Entered) {
        Refuse("control skin refers to itself: " + Utf8(record->first.className) + " " +
               Utf8(record->first.skinName));
      }
      // A record already finished is reached again without a cycle and is not walked twice.
      if (visit != visits.end()) continue;
      visits[record->first] = Visit::Entered;
      path.push_back(Frame{&record->first, record->second->GetSubControls().Get(), 0});
    }
  }
  return records;
}

JsonSkinWriter::Json JsonSkinWriter::WriteSubControls(const RCPtrArray<LControlDescriptor, 1, 0>& subControls) {
  Json array = ArrayOf(subControls.GetCount());
  for (ULONG index = 0; index < subControls.GetCount(); ++index) {
    const LControlDescriptor* control = subControls.GetAt(index).Get();
    if (control == nullptr) Refuse("subcontrol is nullptr");
    // Each subcontrol is written first and its skin tree collected afterwards, starting at depth
    // 1.
    array.push_back(WriteSubControl(*control));
    CollectControlTree(*control, 1);
  }
  return array;
}

void JsonSkinWriter::CollectControlTree(const LControlDescriptor& control, int depth) {
  const LSkinDescriptor* skin = control.GetSkin().Get();
  // A subcontrol without skin refuses the save during collection as well as during writing.
  if (skin == nullptr) Refuse("subcontrol without skin: " + Utf8(control.GetName()));
  CollectSkin(*skin, depth);
}

void JsonSkinWriter::CollectSkin(const LSkinDescriptor& skin, int depth) {
  // A separately stored skin is followed only when bit 0 of followExternal is set; otherwise
  // nothing of it is collected.
  if (skin.IsStoredSeparately() && (m_followExternal & 1) == 0) return;
  // Depth counts skin levels from 1, and going past the format's nesting limit refuses the save.
  if (depth > JsonSkinFormat::MaxNestingDepth) Refuse("control skins nested too deeply");
  // Separately stored skins go to m_storedSkins, which get their own files; all others go to
  // m_controlSkins.
  ControlSkinMap& skins = skin.IsStoredSeparately() ? m_storedSkins : m_controlSkins;
  // A key already collected stops here, which also ends recursion through skins that refer to each
  // other.
  if (!skins.emplace(KeyOf(skin), ConstRCPtr<LSkinDescriptor>(&skin)).second) return;
  CollectLookList(skin.GetLookList().Get());
  const LSkinDescriptor::SubControls& subControls = *skin.GetSubControls();
  for (ULONG index = 0; index < subControls.GetCount(); ++index) {
    const LControlDescriptor* child = subControls.GetAt(index).Get();
    if (child == nullptr) Refuse("subcontrol is nullptr");
    CollectControlTree(*child, depth + 1);
  }
}

void JsonSkinWriter::CollectLookList(const LookList* lookList) {
  if (lookList == nullptr) return;
  for (ULONG index = 0; index < lookList->GetCount(); ++index) CollectLook(lookList->GetAt(index).Get());
}

void JsonSkinWriter::CollectLook(const LLookDescriptor* look) {
  // Null look-list entries are allowed; they are written as null.
  if (look == nullptr) return;
  const LLookDescriptorBase* base = look->GetBaseLook().Get();
  if (base == nullptr) Refuse("look-list entry without look");
  // Keyed by the base look's identity, so when several entries share a base, the first entry
  // collected supplies the text override.
  Collect(m_looks, base, base->GetName(), ConstRCPtr<LLookDescriptor>(look));
}

void JsonSkinWriter::CollectLoaded(const SkinRegistries& loaded) {
  for (const ConstRCPtr<LSkinDescriptor>& skin : loaded.controlSkins) {
    // Loaded control skins are collected from depth 1 and follow the same external rule.
    if (skin) CollectSkin(*skin, 1);
  }
  for (const ConstRCPtr<LLookDescriptor>& look : loaded.looks) CollectLook(look.Get());
  for (const ConstRCPtr<LNonClientList>& list : loaded.nonClientLists) {
    if (list) Collect(m_nonClientLists, list.Get(), list->GetName(), list);
  }
  for (const ConstRCPtr<LVisualPartDescriptor>& part : loaded.parts) {
    if (part) Collect(m_parts, part.Get(), part->GetName(), part);
  }
  for (const ConstRCPtr<LColorizer>& colorizer : loaded.colorizers) {
    if (colorizer) Collect(m_colorizers, colorizer.Get(), colorizer->GetName(), colorizer);
  }
}

template <class T>
bool JsonSkinWriter::Collect(NameMap<T>& map, const void* identity, const String& name, const ConstRCPtr<T>& entry) {
  // An identity already collected keeps its first written name.
  if (m_names.count(identity) != 0) return false;
  // The first keeps its name: the empty one is the list that stands for no list, which the reader
  // only gives for the name "".
  const String stem = name.IsEmpty() ? String(u"*") : name;
  String written = name;
  // Only anonymous names are numbered. Example: a third part named "*" after "*" and "*~2" becomes
  // "*~3".
  for (ULONG number = 2; IsAnonymousName(name) && map.count(written) != 0; ++number) {
    written = stem + String::Format(u"~%lu", number);
  }
  // A named duplicate from another object is not added and gets no entry in m_names, so it is
  // written under its own name and refers to the first object's record.
  if (!map.emplace(written, entry).second) return false;
  m_names.emplace(identity, written);
  return true;
}

void JsonSkinWriter::CloseDependencies() {
  // A null visual part is skipped.
  const auto addPart = [this](const LVisualPartDescriptor* part) {
    if (part != nullptr) Collect(m_parts, part, part->GetName(), ConstRCPtr<LVisualPartDescriptor>(part));
  };
  // Looks add parts and lists, lists then add their parts, and parts then add colorizers. Each
  // loop inserts only into maps read by later loops, so no map changes while it is iterated.
  for (const auto& [name, look] : m_looks) {
    const LLookDescriptorBase& base = *look->GetBaseLook();
    // The client part's visual part is added only when the base has a client part.
    if (base.GetClientPart()) addPart(base.GetClientPart()->GetVisualPart().Get());
    if (const LNonClientList* list = base.GetNonClientList().Get()) {
      Collect(m_nonClientLists, list, list->GetName(), ConstRCPtr<LNonClientList>(list));
    }
    // The part of the text whose values the record carries, which the record names.
    if (const LLookTextDescriptor* text = GetWrittenText(*look)) addPart(text->GetForegroundPart().Get());
  }
  for (const auto& [name, list] : m_nonClientLists) {
    const LNonClientList::Parts& parts = list->GetDockedParts();
    for (ULONG index = 0; index < parts.GetCount(); ++index) {
      if (const LDockedPart* docked = parts.GetAt(index).Get()) addPart(docked->GetVisualPart().Get());
    }
  }
  for (const auto& [name, part] : m_parts) {
    if (const LColorizer* colorizer = part->GetColorizer().Get()) {
      Collect(m_colorizers, colorizer, colorizer->GetName(), ConstRCPtr<LColorizer>(colorizer));
    }
  }
}

void JsonSkinWriter::AddFile(const String& folder, const String& fileName, const Json& document) {
  // File names are found without regard to case, so "Big" and "big" would share one file.
  const String path = File::JoinPath(folder, fileName);
  // The pending list is shared by every writer of the save, and names are compared without case.
  // Example: AppSkins\Button\Big and AppSkins\button\big refuse the save.
  for (const PendingFile& file : m_pending) {
    if (_wcsicmp(File::JoinPath(file.folder, file.fileName).GetCString(), path.GetCString()) == 0) {
      Refuse("two documents of the save are one file: " + Utf8(path));
    }
  }
  // The document is serialized now, so a refusal later in the save still writes nothing.
  m_pending.push_back(PendingFile{folder, fileName, Serialize(document)});
}

void JsonSkinWriter::WriteFiles(const String& root, const PendingFiles& pending) {
  for (const PendingFile& file : pending) {
    const String folder = File::JoinPath(root, file.folder);
    // The folder chain is created before each file.
    if (FAILED(File::CreateDirectoryChain(folder))) throw std::runtime_error("create_directories");
    WriteTextFile(File::JoinPath(folder, file.fileName), file.text.data(), file.text.size());
  }
}

std::string JsonSkinWriter::Serialize(const Json& document) {
  // The text is indented by one tab per level, keeps non-ASCII characters as UTF-8, and the strict
  // handler throws on invalid UTF-8, which refuses the save.
  return document.dump(1, '\t', false, Json::error_handler_t::strict);
}

void JsonSkinWriter::WriteTextFile(const String& path, const char* bytes, size_t length) {
  // File::Write takes an int length, so larger documents are refused, as is an empty path.
  if (path.IsEmpty() || length > static_cast<size_t>(INT_MAX)) FailToWrite();
  static const String TemporarySuffix(u".tmp");
  const String temporary = path + TemporarySuffix;
  File file;
  // The document is written to path plus ".tmp" first, so the existing file is replaced only by a
  // complete one.
  if (FAILED(file.Open(temporary, String(), File::FlagCreate | File::FlagReadWrite))) FailToWrite();
  bool whole = true;
  try {
    // A temporary file left by an earlier save that broke off.
    file.Trunc(0);
    size_t written = 0;
    // Writing repeats until every byte is written; a write that returns zero or less stops the
    // loop and fails the file.
    while (whole && written < length) {
      const int count = file.Write(bytes + written, static_cast<int>(length - written), -1);
      whole = count > 0;
      if (whole) written += static_cast<size_t>(count);
    }
  } catch (const std::exception&) {
    whole = false;
  }
  // The file is closed before it is renamed or deleted.
  file.Close();
  // The rename replaces an existing file; until it succeeds, the old file is unchanged.
  if (whole && MoveFileExW(temporary.GetCString(), path.GetCString(), MOVEFILE_REPLACE_EXISTING)) return;
  // On any failure the temporary file is removed before the refusal.
  _wunlink(temporary.GetCString());
  FailToWrite();
}

String JsonSkinWriter::MakeFileName(const String& text) {
  std::u16string name(text.GetCString(), text.GetLength());
  for (char16_t& unit : name) {
    // Each of these characters becomes '#'. Example: "a:b" becomes "a#b"; other characters are
    // kept.
    if (std::u16string_view(u"<>:\"/\\|?*").find(unit) != std::u16string_view::npos) unit = u'#';
  }
  return String(name.c_str());
}

String JsonSkinWriter::GetImageFileName(const String& location) {
  // For a resource location only the prefix is removed, and the rest is kept whole.
  if (location.StartsWith(ResourceLocation)) {
    return location.SubstringFrom(static_cast<int>(ResourceLocation.GetLength()));
  }
  const std::u16string_view text(location.GetCString(), location.GetLength());
  // A drive prefix is skipped. Example: "C:\skins\img.png" and "C:img.png" both give "img.png",
  // and "img.png" is kept as it is.
  const bool hasDrive = text.size() >= 2 && text[1] == u':';
  const size_t start = hasDrive ? 2 : 0;
  const size_t separator = text.find_last_of(u"\\/");
  // A separator found before the start, inside the drive prefix, is ignored, and the name then
  // starts after the drive.
  const size_t name = separator == std::u16string_view::npos || separator < start ? start : separator + 1;
  return String(std::u16string(text.substr(name)).c_str());
}

std::string JsonSkinWriter::ToUtf8(const String& text) {
  const WCHAR* units = text.GetCString();
  const ULONG length = text.GetLength();
  std::string utf8;
  utf8.reserve(length);
  for (ULONG index = 0; index < length; ++index) {
    char32_t value = units[index];
    // A surrogate pair becomes one code point. Example: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, which is written as four bytes.
    if (IsHighSurrogate(units[index]) && index + 1 < length && IsLowSurrogate(units[index + 1])) {
      value = 0x10000 + ((value - 0xD800) << 10) + (units[index + 1] - 0xDC00);
      ++index;
    } else if (IsHighSurrogate(units[index]) || IsLowSurrogate(units[index])) {
      // A lone high or low surrogate cannot be encoded, so the save is refused.
      Refuse("text is not valid UTF-16");
    }
    char sequence[Platform::MaxUtf8SequenceLength];
    // EncodeUtf8's result is used as the number of bytes of the sequence to append.
    utf8.append(sequence, Platform::EncodeUtf8(value, sequence));
  }
  return utf8;
}

}  // namespace Qv
