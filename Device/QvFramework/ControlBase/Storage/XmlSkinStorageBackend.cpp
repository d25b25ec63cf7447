/*
 * Reads an XML skin document through Expat and builds control descriptors, looks, parts,
 * colorizers and string tables from it. Load and LoadStringTables reset their state and call
 * LoadDocument, which reads the bytes from a file or resource and hands them to Parse. Parse
 * creates a parser and an ExpatCall that routes start, end and text callbacks into
 * XMLStartElement, XMLEndElement and XMLCharacterData. In skin mode tags are dispatched by name
 * through SkinElements, and in string mode they go to StartStringElement. Handlers share state:
 * m_current and m_openDescriptors track the open descriptor, m_look the look being built, and name
 * maps let later elements refer to parts, colorizers, looks and look lists defined earlier in the
 * document.
 */
#include "Device/QvFramework/ControlBase/Storage/XmlSkinStorageBackend.h"

#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/ResizeType.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinFormat.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinRecords.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinStorageBackend.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/ObjectBase/FailureMessage.h"
#include "Device/QvFramework/Utilities/Storage/LoadFileOrResource.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Platform/Base/WideString.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <exception>
#include <memory>

namespace Qv {
namespace {

using String = XmlSkinStorageBackend::String;

// The resource type given to LoadFileOrResource for every document this backend reads.
const String XmlResourceType(u"QvXML");

// Exact, case-sensitive comparison of two null-terminated strings.
bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Builds a String from narrow text; every attribute value that is stored as text passes through
// here.
String Wide(const char* text) { return String(text); }

// "True" exactly.
bool ReadBool(const char* value) { return Is(value, "True"); }

// Value of one hexadecimal digit in either case, or -1; the -1 ends the digit loops of ReadInt and
// ReadLocaleId, including at the terminating null.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x" and at most four hexadecimal digits, else atoi.
LONG ReadInt(const char* value) {
  // Only a lowercase "0x" prefix selects hex, so "0X10" goes to SaturatingAtoi. When value[0] is
  // not '0' the test stops there, so value[1] is never read past a one-character string.
  if (value[0] != '0' || value[1] != 'x') return Platform::SaturatingAtoi(value);
  LONG result = 0;
  // At most four digits are read, so the result stays within 0..0xFFFF: "0x1A2B3" yields 0x1A2B,
  // "0xFFZ" yields 0xFF, and a bare "0x" yields 0.
  for (int index = 2; index < 6 && HexDigit(value[index]) >= 0; ++index) result = result * 16 + HexDigit(value[index]);
  return result;
}

// A locale id: after "0x" or "0X" (with more behind it) hexadecimal, else decimal; saturated.
LONG ReadLocaleId(const char* value) {
  // The length test keeps a bare "0x" or "0X" out of the hex branch; SaturatingAtoi then reads it.
  if (std::strlen(value) <= 2 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) {
    return Platform::SaturatingAtoi(value);
  }
  // The wider accumulator lets the check below see a value above INT_MAX before narrowing. Each
  // step adds one digit, so overflow of long long cannot happen before the check: "0x80000000"
  // returns INT_MAX.
  long long result = 0;
  for (const char* digit = value + 2; HexDigit(*digit) >= 0; ++digit) {
    result = result * 16 + HexDigit(*digit);
    if (result > INT_MAX) return INT_MAX;
  }
  return static_cast<LONG>(result);
}

// Converts through wide text with _wtof, so text that is not a number reads as 0.
float ReadFloat(const char* value) { return static_cast<float>(_wtof(Wide(value).GetCString())); }

// Decimal only through _wtoi: unlike ReadInt there is no "0x" form and no saturation.
LONG ReadWideInt(const char* value) { return _wtoi(Wide(value).GetCString()); }

// Any value other than "Tile" or "Center", including a misspelled one, falls back to Stretch.
LONG ReadResizeType(const char* value) {
  if (Is(value, "Tile")) return ResizeType::Tile;
  if (Is(value, "Center")) return ResizeType::Center;
  return ResizeType::Stretch;
}

// "Parent" and "Screen" are the parent, "Client" and "Active Window" the client.
bool IsParent(const char* value) { return Is(value, "Parent") || Is(value, "Screen"); }
bool IsClient(const char* value) { return Is(value, "Client") || Is(value, "Active Window"); }

// The name is cleared first so a position that turns into a Parent or Client reference keeps no
// earlier name. Any other value is taken as the name of the control to position against.
void ReadPositionReference(const char* value, LayoutPosition& position) {
  position.ReferenceName = String();
  if (IsParent(value)) {
    position.ReferenceKind = LayoutPosition::Parent;
  } else if (IsClient(value)) {
    position.ReferenceKind = LayoutPosition::Client;
  } else {
    position.ReferenceKind = LayoutPosition::Named;
    position.ReferenceName = Wide(value);
  }
}

// Same mapping as ReadPositionReference, plus "Self", which only sizes accept.
void ReadSizeReference(const char* value, LayoutSize& size) {
  size.ReferenceName = String();
  if (IsParent(value)) {
    size.Kind = LayoutSize::Parent;
  } else if (IsClient(value)) {
    size.Kind = LayoutSize::Client;
  } else if (Is(value, "Self")) {
    size.Kind = LayoutSize::Self;
  } else {
    size.Kind = LayoutSize::NamedSpan;
    size.ReferenceName = Wide(value);
  }
}

// Throws out of a start handler; ExpatCall::Guarded catches it, stops the parser and Parse reports
// the message with E_FAIL.
[[noreturn]] void RefuseSubControl(const char* detail) {
  ThrowRuntimeError(std::string("Runtime Error : ") + detail +
                    QV_FAILURE_TEXT(" : Qv::XmlSkinStorageBackend::XMLStartElement"));
}

}  // namespace

// The attributes Expat hands over: name, value, ..., null.
class XmlSkinStorageBackend::Attributes {
 public:
  // Holds only the pointer. The array belongs to Expat and lives only for the start callback, so
  // an Attributes must not be kept beyond it.
  explicit Attributes(const char** attributes) : m_attributes(attributes) {}

  // The value, or null when the attribute is absent.
  const char* Find(const char* name) const {
    // Linear scan over name/value pairs up to the null name; the first match is returned.
    for (const char** pair = m_attributes; pair[0] != nullptr; pair += 2) {
      if (Is(pair[0], name)) return pair[1];
    }
    return nullptr;
  }
  // True for an empty list; false as soon as one name is missing.
  bool HasAll(std::initializer_list<const char*> names) const {
    for (const char* name : names) {
      if (Find(name) == nullptr) return false;
    }
    return true;
  }
  String Text(const char* name) const { return Wide(Find(name)); }

  // Each sets its field from the attribute when present.
  template <class Convert, class Field>
  void Read(const char* name, Convert convert, Field& field) const {
    // An absent attribute leaves the field as it was, so defaults set before the call survive.
    if (const char* value = Find(name)) field = convert(value);
  }

 private:
  const char** m_attributes;
};

// One parse: the handlers run inside Expat's C frames, so nothing may unwind through them. The
// first exception of a handler is kept, the parser stopped, and the parse answers E_FAIL once
// Expat has returned.
class XmlSkinStorageBackend::ExpatCall {
 public:
  // Registers this object as Expat's user data, so it must outlive XML_Parse; Parse keeps it on
  // the stack for exactly that call.
  ExpatCall(XmlSkinStorageBackend& backend, XML_Parser parser) : m_backend(backend), m_parser(parser) {
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &ExpatCall::OnStart, &ExpatCall::OnEnd);
    XML_SetCharacterDataHandler(parser, &ExpatCall::OnText);
  }

  // m_failed also covers an exception whose what() is empty, which would leave m_failure empty.
  bool Failed() const { return !m_failure.empty() || m_failed; }
  const std::string& GetFailure() const { return m_failure; }

 private:
  template <class Step>
  static void Guarded(void* data, Step step) {
    ExpatCall& call = *static_cast<ExpatCall*>(data);
    // Once a handler has failed, later callbacks do nothing, so the first failure is the one
    // reported.
    if (call.Failed()) return;
    try {
      step(call.m_backend);
    } catch (const std::exception& error) {
      call.Stop(error.what());
    } catch (...) {
      call.Stop("unknown exception");
    }
  }

  // XML_FALSE makes the stop final; XML_Parse then returns an error status, but Parse checks
  // Failed first so the handler's message wins over Expat's.
  void Stop(const char* message) {
    m_failed = true;
    m_failure = message;
    XML_StopParser(m_parser, XML_FALSE);
  }

  // The backend handlers take const char*, so these callbacks rely on XML_Char being char.
  static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    Guarded(data, [&](XmlSkinStorageBackend& backend) { backend.XMLStartElement(name, attributes); });
  }
  static void XMLCALL OnEnd(void* data, const XML_Char* name) {
    Guarded(data, [&](XmlSkinStorageBackend& backend) { backend.XMLEndElement(name); });
  }
  static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    Guarded(data, [&](XmlSkinStorageBackend& backend) { backend.XMLCharacterData(text, length); });
  }

  XmlSkinStorageBackend& m_backend;
  XML_Parser m_parser;
  bool m_failed = false;
  std::string m_failure;
};

// Tags are matched exactly against these names. A null end member means the closing tag does
// nothing, and a tag not listed is ignored when it opens and when it closes.
const XmlSkinStorageBackend::ElementHandlers XmlSkinStorageBackend::SkinElements[] = {
    {"Skin", &XmlSkinStorageBackend::StartSkin, &XmlSkinStorageBackend::EndSkin},
    {"FontLocale", &XmlSkinStorageBackend::StartFontLocale, nullptr},
    {"FontXLat", &XmlSkinStorageBackend::StartFontTranslation, nullptr},
    {"SubControl", &XmlSkinStorageBackend::StartSubControl, &XmlSkinStorageBackend::EndSubControl},
    {"CreateParamList", &XmlSkinStorageBackend::StartCreateParamList, &XmlSkinStorageBackend::EndCreateParamList},
    {"CreateParam", &XmlSkinStorageBackend::StartCreateParam, &XmlSkinStorageBackend::EndCreateParam},
    {"LookList", &XmlSkinStorageBackend::StartLookList, nullptr},
    {"LookLists", &XmlSkinStorageBackend::StartLookLists, nullptr},
    {"Looks", &XmlSkinStorageBackend::StartLooks, &XmlSkinStorageBackend::EndLooks},
    {"Look", &XmlSkinStorageBackend::StartLook, &XmlSkinStorageBackend::EndLook},
    {"ClientPart", &XmlSkinStorageBackend::StartClientPart, nullptr},
    {"TextProperties", &XmlSkinStorageBackend::StartTextProperties, nullptr},
    {"NonClientParts", &XmlSkinStorageBackend::StartNonClientParts, &XmlSkinStorageBackend::EndNonClientParts},
    {"NonClientPart", &XmlSkinStorageBackend::StartNonClientPart, nullptr},
    {"Part", &XmlSkinStorageBackend::StartPart, nullptr},
    {"Colorizer", &XmlSkinStorageBackend::StartColorizer, nullptr},
};

// The location is stored unchanged here; only SetLocation adds a trailing backslash.
XmlSkinStorageBackend::XmlSkinStorageBackend(const String& location) : m_location(location) {}

XmlSkinStorageBackend::~XmlSkinStorageBackend() = default;

// ResourceLocation and paths that already end in a backslash are kept as given; "C:\Skins" becomes
// "C:\Skins\".
void XmlSkinStorageBackend::SetLocation(const String& location) {
  m_location = location;
  if (location == ResourceLocation || location.EndsWith(String(u"\\"))) return;
  m_location += String(u"\\");
}

// The application document is read first, then the framework one; a failure in the first skips the
// second. Both documents fill one map, so a key present in both gathers the texts of both.
QVRESULT XmlSkinStorageBackend::LoadStringTables(const String& applicationStrings, const String& frameworkStrings) {
  // Texts append to their entries, so tables kept from an earlier pair would read every text twice.
  m_stringTables.clear();
  // The table pointer is cleared together with the tables it pointed into.
  m_currentTable = nullptr;
  const QVRESULT result = LoadStringTableDocument(applicationStrings);
  if (FAILED(result)) return result;
  return LoadStringTableDocument(frameworkStrings);
}

QVRESULT XmlSkinStorageBackend::LoadStringTableDocument(const String& location) {
  // -1 stands for no Locale read yet. The value is kept after string loading ends:
  // StartFontTranslation compares the skin's FontLocale with it.
  m_stringMode = true;
  m_stringLocale = -1;
  m_collectedText = nullptr;
  return LoadDocument(location);
}

// Resets the per-document skin state. Parts, colorizers, looks and look lists are not cleared
// here, so names defined by an earlier Load stay resolvable.
QVRESULT XmlSkinStorageBackend::Load(const String& location) {
  m_imageNames.clear();
  m_stringMode = false;
  m_collectingParam = false;
  m_createParams.reset();
  m_inLooks = false;
  m_look.reset();
  m_current = nullptr;
  m_openDescriptors.clear();
  // The skins are those of this document: a factory that loads again must not list the earlier
  // ones twice.
  m_skins.RemoveAll();
  const QVRESULT result = LoadDocument(location);
  // After a load the index points to the first skin, whether or not the parse succeeded.
  m_currentSkinIndex = 0;
  return result;
}

QVRESULT XmlSkinStorageBackend::LoadDocument(const String& location) {
  std::vector<unsigned char> bytes;
  const QVRESULT loaded = LoadFileOrResource(location, XmlResourceType, bytes, JsonSkinFormat::MaxDocumentBytes);
  // An E_OUTOFMEMORY result of the loader is reported as the size limit, with no line number.
  if (loaded == E_OUTOFMEMORY) {
    m_errorText = "document too large";
    m_errorLine = 0;
    return E_FAIL;
  }
  if (FAILED(loaded)) return loaded;
  // An empty buffer is passed as "", since data() of an empty vector may be null; Parse then
  // measures it with strnlen and gets 0.
  if (bytes.empty()) return Parse("", 0);
  return Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

QVRESULT XmlSkinStorageBackend::Parse(const char* bytes, size_t length) {
  constexpr size_t MaxBytes = JsonSkinFormat::MaxDocumentBytes;
  // A zero length means a null-terminated buffer. Stopping strnlen at MaxBytes + 1 is enough for
  // the check below to catch an overlong text without scanning the rest.
  if (length == 0) length = strnlen(bytes, MaxBytes + 1);
  m_errorText.clear();
  m_errorLine = 0;
  if (length > MaxBytes) {
    m_errorText = "document too large";
    return E_FAIL;
  }
  // Makes XMLStartElement skip the root element of this document; set anew for each parse.
  m_skipFirstElement = true;
  // The unique_ptr frees the parser on every return path, including the error returns below.
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                             &XML_ParserFree);
  if (!parser) {
    m_errorText = "out of memory";
    return E_FAIL;
  }
  ExpatCall call(*this, parser.get());
  // XML_TRUE marks this as the final buffer, so Expat also reports a document that ends before its
  // elements close.
  const XML_Status status = XML_Parse(parser.get(), bytes, static_cast<int>(length), XML_TRUE);
  // Character data never runs past its document.
  m_collectedText = nullptr;
  // Parameter collection is closed too, in case the document ended inside a CreateParam.
  m_collectingParam = false;
  if (call.Failed()) {
    // Shown to users of the designer and in the debug output, not only to the build machine.
    m_errorText = WithoutSourceLocation(call.GetFailure());
    // The line at which the parser stopped, which is the line of the element whose handler failed.
    m_errorLine = static_cast<ULONG>(XML_GetCurrentLineNumber(parser.get()));
    return E_FAIL;
  }
  if (status != XML_STATUS_OK) {
    const char* text = XML_ErrorString(XML_GetErrorCode(parser.get()));
    // XML_ErrorString can give null for an unknown code, hence the fallback text.
    m_errorText = text != nullptr ? text : "unknown error";
    m_errorLine = static_cast<ULONG>(XML_GetCurrentLineNumber(parser.get()));
    return E_FAIL;
  }
  return S_OK;
}

void XmlSkinStorageBackend::XMLStartElement(const char* name, const char** attributes) {
  // The root element is never read, whatever its name or attributes.
  if (m_skipFirstElement) {
    m_skipFirstElement = false;
    return;
  }
  const Attributes read(attributes);
  // Application is handled in both modes, before the mode split; without a Name attribute the
  // earlier name stays.
  if (Is(name, "Application")) {
    if (read.Find("Name") != nullptr) m_applicationName = read.Text("Name");
    return;
  }
  if (m_stringMode) {
    StartStringElement(name, read);
    return;
  }
  // Linear search over SkinElements; the first entry with the tag's name handles it.
  for (const ElementHandlers& element : SkinElements) {
    if (!Is(element.name, name)) continue;
    (this->*element.start)(read);
    return;
  }
}

void XmlSkinStorageBackend::XMLEndElement(const char* name) {
  // In string mode any closing tag ends text collection, so a Locale collects text only until the
  // first end tag after it.
  if (m_stringMode) {
    m_collectedText = nullptr;
    return;
  }
  for (const ElementHandlers& element : SkinElements) {
    if (!Is(element.name, name)) continue;
    if (element.end != nullptr) (this->*element.end)();
    return;
  }
}

void XmlSkinStorageBackend::XMLCharacterData(const char* text, int length) {
  // Nothing is built unless a string text or a create parameter is open.
  if (m_collectedText == nullptr && !m_collectingParam) return;
  String chunk;
  // Expat's text is not null-terminated, so exactly length bytes are converted.
  chunk.AssignNarrow(text, static_cast<ULONG>(length));
  if (m_collectedText != nullptr) *m_collectedText += chunk;
  if (!m_collectingParam || !m_createParams) return;
  // Expat splits text at line ends and references: the value is every piece of the element.
  m_paramValue += chunk;
  (*m_createParams)[m_paramId] = {m_paramValue, m_paramType};
}

void XmlSkinStorageBackend::StartStringElement(const char* name, const Attributes& attributes) {
  // A StringTable ID has the form "first|second|...": the text before the first bar and between
  // the first and second bars form the key, and anything after a second bar is dropped.
  // "Main|Dialog|x" gives ("Main", "Dialog"); "Main" gives ("Main", empty).
  if (Is(name, "StringTable")) {
    if (attributes.Find("ID") == nullptr) return;
    const String id = attributes.Text("ID");
    const LONG bar = id.FindFrom(u'|', 0);
    String first = id;
    String second;
    if (bar >= 0) {
      first = id.Substring(0, static_cast<ULONG>(bar));
      const LONG nextBar = id.FindFrom(u'|', bar + 1);
      second = nextBar >= 0 ? id.Substring(bar + 1, static_cast<ULONG>(nextBar - bar - 1)) : id.SubstringFrom(bar + 1);
    }
    // operator[] creates the table on first sight; a repeated ID continues the same table.
    m_currentTable = &m_stringTables[StringTableKey(first, second)];
    return;
  }
  if (Is(name, "Locale")) {
    const char* localeId = attributes.Find("LCID");
    if (localeId == nullptr) return;
    // The locale is taken even outside a table, and it stays the one used for font translations in
    // later skin loads.
    m_stringLocale = ReadLocaleId(localeId);
    if (m_currentTable == nullptr) return;
    // Texts go to the locale slot of the entry named by the latest element with an ID. Entry and
    // slot are created if absent, and chunks append to what is there.
    m_collectedText = &(*m_currentTable)[m_currentStringId].texts[m_stringLocale];
    return;
  }
  // Any other element with an ID sets the string id, which holds until the next one.
  if (attributes.Find("ID") != nullptr) m_currentStringId = attributes.Text("ID");
}

// With no open descriptor a Skin starts a new root descriptor with empty names and its own font.
// Inside a SubControl it instead gives the current descriptor a named skin and applies the font
// held back from the SubControl's attributes.
void XmlSkinStorageBackend::StartSkin(const Attributes& attributes) {
  const String name = attributes.Text("Name");
  if (!m_current) {
    const RCPtr<LControlDescriptor> root(new LControlDescriptor(String(), String(), String(), String()));
    const RCPtr<LFontDescriptor> font(new LFontDescriptor());
    if (attributes.Find("FontName") != nullptr) font->Family = attributes.Text("FontName");
    attributes.Read("FontSize", ReadFloat, font->Size);
    attributes.Read("FontStyle", ReadInt, font->Style);
    root->SetFont(font);
    m_skins.AddItem(root);
    // The new root becomes the current skin, at the end of m_skins.
    m_currentSkinIndex = static_cast<LONG>(m_skins.GetCount()) - 1;
    // Font translations apply within one root skin and start empty for each.
    m_fontTranslations.clear();
    root->SetSkin(LSkinDescriptor::Create(name, String(), String(), String(), String()));
    m_current = root;
    return;
  }
  // The nested skin records the current control's class, owner class, owner skin and name.
  const RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(
      name, m_current->GetClassName(), m_current->GetOwnerClassName(), m_current->GetOwnerSkinName(),
      m_current->GetName());
  EditCurrentFont([&](LFontDescriptor& font) {
    const auto translation = m_fontTranslations.find(m_waitingFont.name);
    // The waiting font name is mapped through the FontXLat entries seen so far in this root skin;
    // an unmapped name is used as it is.
    font.Family = translation != m_fontTranslations.end() ? translation->second : m_waitingFont.name;
    font.Size = m_waitingFont.size;
    font.Style = m_waitingFont.style;
    font.SizeIsRelative = m_waitingFont.sizeIsRelative;
  });
  m_current->SetFontInheritsFromParent(m_waitingFont.inheritsFromParent);
  // Only a look list already defined can be linked; an unknown name is ignored.
  if (attributes.Find("LookList") != nullptr) {
    const auto list = m_lookLists.find(attributes.Text("LookList"));
    if (list != m_lookLists.end()) skin->SetLookList(list->second);
  }
  m_current->SetSkin(skin);
}

void XmlSkinStorageBackend::EndSkin() {
  // Only the close of a root Skin clears m_current: the open descriptor must be the one at
  // m_currentSkinIndex. A nested Skin's close leaves the SubControl open for EndSubControl.
  if (!m_current || m_currentSkinIndex < 0 || static_cast<ULONG>(m_currentSkinIndex) >= m_skins.GetCount()) return;
  if (m_skins.GetAt(static_cast<ULONG>(m_currentSkinIndex)).Get() == m_current.Get()) m_current = nullptr;
}

void XmlSkinStorageBackend::StartFontLocale(const Attributes& attributes) {
  // Read with ReadInt, so only a lowercase "0x" form is taken as hex here.
  if (const char* localeId = attributes.Find("LCID")) m_fontLocale = ReadInt(localeId);
}

void XmlSkinStorageBackend::StartFontTranslation(const Attributes& attributes) {
  // A translation applies only when the FontLocale equals the last LCID read from the string
  // tables. Name and XLat must both be present.
  if (m_fontLocale != m_stringLocale || !attributes.HasAll({"Name", "XLat"})) return;
  const String name = attributes.Text("Name");
  const String translation = attributes.Text("XLat");
  m_fontTranslations[name] = translation;
  // The open descriptor's font is changed at once only when its family is the translated name.
  if (!m_current || !(m_current->GetFont()->Family == name)) return;
  EditCurrentFont([&](LFontDescriptor& font) { font.Family = translation; });
}

void XmlSkinStorageBackend::StartSubControl(const Attributes& attributes) {
  // A SubControl without Class or Name throws, which ends the whole parse with E_FAIL.
  if (!attributes.HasAll({"Class", "Name"})) RefuseSubControl("Bad Subcontrol Element");
  // The depth limit is the JSON format's, counted in open SubControl descriptors.
  if (m_openDescriptors.size() >= static_cast<size_t>(JsonSkinFormat::MaxNestingDepth)) {
    RefuseSubControl("SubControls nested too deeply");
  }
  String ownerClass;
  String ownerSkin;
  if (m_current) {
    ownerClass = m_current->GetClassName();
    if (m_current->GetSkin()) ownerSkin = m_current->GetSkin()->GetSkinName();
  }
  const RCPtr<LControlDescriptor> child(
      new LControlDescriptor(attributes.Text("Class"), attributes.Text("Name"), ownerClass, ownerSkin));
  // With no open descriptor, for example after LookLists, the new descriptor is attached to no
  // parent.
  if (m_current) m_current->InsertChild(child);
  // The parent, possibly null, is pushed so EndSubControl can restore it.
  m_openDescriptors.push_back(m_current);
  m_current = child;
  ReadSubControlAttributes(attributes);
}

void XmlSkinStorageBackend::ReadSubControlAttributes(const Attributes& attributes) {
  const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor());
  // A descriptor with an owner class is a child; TabStop and IsVisible are read only for children.
  const bool isChild = !m_current->GetOwnerClassName().IsEmpty();
  attributes.Read("ClipToParent", ReadBool, layout->Clip);
  attributes.Read("Z_Order", ReadWideInt, layout->ZOrder);
  if (isChild) attributes.Read("TabStop", ReadWideInt, layout->TabStop);
  attributes.Read("LayoutOrder", ReadInt, layout->LayoutOrder);
  if (isChild) attributes.Read("IsVisible", ReadBool, layout->Visible);
  // Absolute offsets are read as decimal through _wtoi and stored as double.
  const auto readAbsolute = [](const char* value) { return static_cast<double>(ReadWideInt(value)); };
  // Binds one prefix to the matching layout fields by reference, so the loop reads "XPositionAbs"
  // into XPosition and "YPositionAbs" into YPosition.
  const struct Axis {
    const char* prefix;
    LayoutPosition& position;
    LayoutSize& size;
    LayoutSizeLimit& minimum;
    LayoutSizeLimit& maximum;
  } axes[] = {{"X", layout->XPosition, layout->XSize, layout->XMinimum, layout->XMaximum},
              {"Y", layout->YPosition, layout->YSize, layout->YMinimum, layout->YMaximum}};
  for (const Axis& axis : axes) {
    const auto key = [&](const char* name) { return std::string(axis.prefix) + name; };
    attributes.Read(key("PlacementAnchor").c_str(), ReadFloat, axis.position.Anchor);
    attributes.Read(key("IsDocked").c_str(), ReadBool, axis.position.Docked);
    if (const char* value = attributes.Find(key("PositionToControl").c_str())) ReadPositionReference(value, axis.position);
    attributes.Read(key("PositionRel").c_str(), ReadFloat, axis.position.RelativeOffset);
    attributes.Read(key("PositionAbs").c_str(), readAbsolute, axis.position.AbsoluteOffset);
    if (const char* value = attributes.Find(key("SizeToControl").c_str())) ReadSizeReference(value, axis.size);
    attributes.Read(key("SizeRel").c_str(), ReadFloat, axis.size.RelativeOffset);
    attributes.Read(key("SizeAbs").c_str(), readAbsolute, axis.size.AbsoluteOffset);
    const struct {
      const char* name;
      LayoutSizeLimit& limit;
    } limits[] = {{"MinSize", axis.minimum}, {"MaxSize", axis.maximum}};
    for (const auto& limit : limits) {
      if (const char* value = attributes.Find(key(limit.name).append("ToControl").c_str())) {
        // "Self" clears the reference and its name; any other value names the control the limit
        // refers to.
        limit.limit.Referenced = !Is(value, "Self");
        limit.limit.ReferenceName = limit.limit.Referenced ? Wide(value) : String();
      }
      attributes.Read(key(limit.name).append("Rel").c_str(), ReadFloat, limit.limit.RelativeOffset);
      attributes.Read(key(limit.name).append("Abs").c_str(), readAbsolute, limit.limit.AbsoluteOffset);
    }
  }
  m_current->SetLayoutDescriptor(layout);

  // Text decoration and overflow go into a copy of the current font.
  EditCurrentFont([&](LFontDescriptor& font) {
    if (attributes.Find("TextDecoration") != nullptr) font.Decoration = attributes.Text("TextDecoration");
    if (const char* overflow = attributes.Find("TextOverflowXType")) {
      // Unrecognised values leave the overflow as it was; the Y axis has no Wrap value.
      if (Is(overflow, "Clip")) font.XOverflow = LFontDescriptor::OverflowClip;
      if (Is(overflow, "Expand")) font.XOverflow = LFontDescriptor::OverflowExpand;
      if (Is(overflow, "Wrap")) font.XOverflow = LFontDescriptor::OverflowWrap;
    }
    if (const char* overflow = attributes.Find("TextOverflowYType")) {
      if (Is(overflow, "Clip")) font.YOverflow = LFontDescriptor::OverflowClip;
      if (Is(overflow, "Expand")) font.YOverflow = LFontDescriptor::OverflowExpand;
    }
  });
  // Font attributes are held until the nested Skin element, where StartSkin applies them; the
  // reset keeps one SubControl's font from carrying over to the next.
  m_waitingFont = WaitingFont();
  attributes.Read("FontInheritsFromParent", ReadBool, m_waitingFont.inheritsFromParent);
  attributes.Read("FontSizeIsRelative", ReadBool, m_waitingFont.sizeIsRelative);
  m_waitingFont.name = attributes.Text("FontName");
  attributes.Read("FontSize", ReadFloat, m_waitingFont.size);
  attributes.Read("FontStyle", ReadInt, m_waitingFont.style);
  // Without FontSize, relative sizing is switched off whatever FontSizeIsRelative says.
  if (attributes.Find("FontSize") == nullptr) m_waitingFont.sizeIsRelative = false;
}

template <class Edit>
void XmlSkinStorageBackend::EditCurrentFont(Edit edit) {
  // m_current must be set. The font is reached through a const pointer, so edits go to a copy that
  // then replaces it; a descriptor without a font starts from a default one.
  const ConstRCPtr<LFontDescriptor>& current = m_current->GetFont();
  const RCPtr<LFontDescriptor> font(current ? new LFontDescriptor(*current) : new LFontDescriptor());
  edit(*font);
  m_current->SetFont(font);
}

void XmlSkinStorageBackend::EndSubControl() {
  // Children are sorted when their parent closes, once all of them are inserted.
  if (m_current) m_current->SortChildren();
  // With nothing on the stack the descriptor is simply closed.
  if (m_openDescriptors.empty()) {
    m_current = nullptr;
    return;
  }
  m_current = m_openDescriptors.back();
  m_openDescriptors.pop_back();
}

// Starts an empty parameter table, replacing any table still open.
void XmlSkinStorageBackend::StartCreateParamList(const Attributes&) { m_createParams.emplace(); }

void XmlSkinStorageBackend::EndCreateParamList() {
  if (!m_createParams) return;
  // The table is attached only when a descriptor is open; otherwise it is dropped.
  if (m_current) m_current->SetCreateParams(LCreateParamTable::Create(*m_createParams));
  m_createParams.reset();
}

void XmlSkinStorageBackend::StartCreateParam(const Attributes& attributes) {
  // Without an ID the previous parameter id is reused, so its entry is overwritten.
  if (attributes.Find("ID") != nullptr) m_paramId = attributes.Text("ID");
  m_paramType = attributes.Text("Type");
  m_paramValue = String();
  m_collectingParam = true;
}

void XmlSkinStorageBackend::EndCreateParam() { m_collectingParam = false; }

void XmlSkinStorageBackend::StartLookList(const Attributes& attributes) {
  if (!attributes.HasAll({"Name", "NumLooks"})) return;
  const String name = attributes.Text("Name");
  const auto known = m_lookLists.find(name);
  // A repeated name reuses the first list and clears m_lookList, so Look elements under the repeat
  // are ignored by StartLook.
  if (known != m_lookLists.end()) {
    if (m_current && m_current->GetSkin()) m_current->GetSkin()->SetLookList(known->second);
    m_lookList = nullptr;
    return;
  }
  const LONG places = ReadInt(attributes.Find("NumLooks"));
  // A count outside 0..MaxLookListPlaces skips the element and leaves m_lookList as it was.
  if (places < 0 || places > MaxLookListPlaces) return;
  const RCPtr<LookList> list(new LookList());
  // The places stay empty until Look elements fill them by index.
  list->SetCount(static_cast<ULONG>(places));
  m_lookList = list;
  m_lookLists.emplace(name, list);
  if (m_current && m_current->GetSkin()) m_current->GetSkin()->SetLookList(list);
}

// Closes any open descriptor, so the look lists that follow attach to no skin.
void XmlSkinStorageBackend::StartLookLists(const Attributes&) { m_current = nullptr; }

void XmlSkinStorageBackend::StartLooks(const Attributes&) { m_inLooks = true; }

void XmlSkinStorageBackend::EndLooks() { m_inLooks = false; }

void XmlSkinStorageBackend::StartLook(const Attributes& attributes) {
  // Inside Looks a Look defines a look by name; elsewhere it places an already defined look into
  // the open list at Index.
  if (m_inLooks) {
    if (attributes.Find("Name") != nullptr) m_look = LookBeingBuilt{attributes.Text("Name"), {}, {}, {}};
    return;
  }
  if (!attributes.HasAll({"Name", "Index"}) || !m_lookList) return;
  const auto look = m_looks.find(attributes.Text("Name"));
  if (look == m_looks.end()) return;
  const LONG index = ReadWideInt(attributes.Find("Index"));
  // The index must fall within the list's count, for example 0..3 for NumLooks="4".
  if (index < 0 || static_cast<ULONG>(index) >= m_lookList->GetCount()) return;
  m_lookList->GetAt(static_cast<ULONG>(index)) = LLookDescriptor::Create(look->second);
}

void XmlSkinStorageBackend::EndLook() {
  if (!m_look) return;
  const LookBeingBuilt built = *m_look;
  m_look.reset();
  // A look always has a client part: one defined without stays out of the registry, and places
  // that name it stay empty.
  if (!built.clientPart) return;
  RCPtr<LLookDescriptorBase> look =
      LLookDescriptorBase::GetOrCreateNamed(built.name, built.clientPart, built.nonClientList, built.text);
  if (!look) look = LLookDescriptorBase::GetOrCreate(built.clientPart, built.nonClientList, built.text);
  // emplace keeps the first look of a name; later looks with the same name are not registered.
  m_looks.emplace(built.name, look);
}

void XmlSkinStorageBackend::StartClientPart(const Attributes& attributes) {
  // A client part needs all four offsets and is docked on every side; its visual part must be
  // defined earlier.
  if (!attributes.HasAll({"Name", "OffsetLeft", "OffsetTop", "OffsetRight", "OffsetBottom"})) return;
  const auto part = m_visualParts.find(attributes.Text("Name"));
  if (part == m_visualParts.end() || !m_look) return;
  DockingSpec docking;
  docking.sides = DockingSpec::Left | DockingSpec::Top | DockingSpec::Right | DockingSpec::Bottom;
  docking.left = ReadInt(attributes.Find("OffsetLeft"));
  docking.top = ReadInt(attributes.Find("OffsetTop"));
  docking.right = ReadInt(attributes.Find("OffsetRight"));
  docking.bottom = ReadInt(attributes.Find("OffsetBottom"));
  m_look->clientPart = LDockedPart::Create(part->second, docking);
}

void XmlSkinStorageBackend::StartTextProperties(const Attributes& attributes) {
  // All eleven attributes are required; missing any skips the element.
  if (!attributes.HasAll({"TextLeftRel", "TextLeftAbs", "TextRightRel", "TextRightAbs", "TextHAlign", "TextTopRel",
                          "TextTopAbs", "TextBottomRel", "TextBottomAbs", "TextVAlign", "TextForegroundPart"})) {
    return;
  }
  const auto part = m_visualParts.find(attributes.Text("TextForegroundPart"));
  if (part == m_visualParts.end() || !m_look) return;
  LookTextPlacement placement;
  placement.xAlignment = ReadFloat(attributes.Find("TextHAlign"));
  placement.xRelativeLeft = ReadFloat(attributes.Find("TextLeftRel"));
  placement.xRelativeRight = ReadFloat(attributes.Find("TextRightRel"));
  placement.xAbsoluteLeft = ReadInt(attributes.Find("TextLeftAbs"));
  placement.xAbsoluteRight = ReadInt(attributes.Find("TextRightAbs"));
  placement.yAlignment = ReadFloat(attributes.Find("TextVAlign"));
  placement.yRelativeTop = ReadFloat(attributes.Find("TextTopRel"));
  placement.yRelativeBottom = ReadFloat(attributes.Find("TextBottomRel"));
  placement.yAbsoluteTop = ReadInt(attributes.Find("TextTopAbs"));
  placement.yAbsoluteBottom = ReadInt(attributes.Find("TextBottomAbs"));
  m_look->text = RCPtr<LLookTextDescriptor>(new LLookTextDescriptor(placement, part->second, nullptr));
}

void XmlSkinStorageBackend::StartNonClientParts(const Attributes& attributes) {
  // Starts a new part list; parts of an earlier NonClientParts element do not carry over.
  m_nonClientListName = attributes.Text("Name");
  m_nonClientParts.RemoveAll();
}

void XmlSkinStorageBackend::EndNonClientParts() {
  // When the named call gives null, an unnamed list is made from the same parts.
  RCPtr<LNonClientList> list = LNonClientList::GetOrCreateNamed(m_nonClientListName, m_nonClientParts);
  if (!list) list = LNonClientList::GetOrCreate(m_nonClientParts);
  // The list is built even outside a look but is kept only by an open one.
  if (m_look) m_look->nonClientList = list;
}

void XmlSkinStorageBackend::StartNonClientPart(const Attributes& attributes) {
  if (attributes.Find("Name") == nullptr) return;
  const auto part = m_visualParts.find(attributes.Text("Name"));
  if (part == m_visualParts.end()) return;
  DockingSpec docking;
  const struct {
    const char* key;
    LONG side;
    LONG DockingSpec::*offset;
  } sides[] = {
      {"OffsetLeft", DockingSpec::Left, &DockingSpec::left},
      {"OffsetTop", DockingSpec::Top, &DockingSpec::top},
      {"OffsetRight", DockingSpec::Right, &DockingSpec::right},
      {"OffsetBottom", DockingSpec::Bottom, &DockingSpec::bottom},
  };
  for (const auto& side : sides) {
    // Only sides with an offset attribute are docked; the others stay undocked.
    if (const char* offset = attributes.Find(side.key)) {
      docking.sides |= side.side;
      docking.*side.offset = ReadInt(offset);
    }
  }
  attributes.Read("Width", ReadInt, docking.width);
  attributes.Read("Height", ReadInt, docking.height);
  // A width or height below 1, such as 0, counts as not set.
  docking.hasWidth = docking.width >= 1;
  docking.hasHeight = docking.height >= 1;
  m_nonClientParts.AddItem(LDockedPart::Create(part->second, docking));
}

std::optional<ImageFileSpec> XmlSkinStorageBackend::ReadPartImage(const Attributes& attributes, const char* fileKey,
                                                                  const char* xKey, const char* yKey, LONG width,
                                                                  LONG height) {
  // The file and both location attributes are required; without any of them the part gets no
  // image.
  if (!attributes.HasAll({fileKey, xKey, yKey})) return std::nullopt;
  const String name = attributes.Text(fileKey);
  // The name becomes part of a path below the skin folder.
  if (!SkinUtils::IsPathComponent(name)) return std::nullopt;
  ImageFileSpec image;
  image.file = ResolveImagePath(name);
  // An empty resolved path also gives no image.
  if (image.file.IsEmpty()) return std::nullopt;
  image.x = ReadInt(attributes.Find(xKey));
  image.y = ReadInt(attributes.Find(yKey));
  image.width = width;
  image.height = height;
  // The name is recorded as written, before ResolveImagePath may lowercase it.
  m_imageNames.insert(name);
  return image;
}

void XmlSkinStorageBackend::StartPart(const Attributes& attributes) {
  if (!attributes.HasAll({"Name", "Width", "Height", "ResizeType"})) return;
  JsonSkinRecords::PartFields fields;
  fields.width = ReadInt(attributes.Find("Width"));
  fields.height = ReadInt(attributes.Find("Height"));
  fields.resizeType = ReadResizeType(attributes.Find("ResizeType"));
  const auto image = ReadPartImage(attributes, "ImageFile", "ImageLocX", "ImageLocY", fields.width, fields.height);
  if (image) fields.image = *image;
  if (attributes.Find("ColorizerName") != nullptr) {
    const auto colorizer = m_colorizers.find(attributes.Text("ColorizerName"));
    if (colorizer != m_colorizers.end()) fields.colorizer = colorizer->second;
  }
  // A part needs an image or a colorizer; only then are the alpha modulation and the mask read.
  if (!fields.colorizer && !image) return;
  attributes.Read("ColorizerAlphaMod", ReadFloat, fields.alphaModulation);
  const auto mask = ReadPartImage(attributes, "ColorizerMaskFile", "MaskLocX", "MaskLocY", fields.width, fields.height);
  if (mask) fields.mask = *mask;
  const String name = attributes.Text("Name");
  // MakePart may give null, and then the name is not registered; emplace keeps the first part of a
  // name.
  if (const RCPtr<LVisualPartDescriptor> part = JsonSkinRecords::MakePart(name, fields, true)) {
    m_visualParts.emplace(name, part);
  }
}

void XmlSkinStorageBackend::StartColorizer(const Attributes& attributes) {
  if (!attributes.HasAll({"Name", "ColorType", "Color"})) return;
  RGBAColor color;
  color.Parse(attributes.Find("Color"));
  const char* type = attributes.Find("ColorType");
  const bool gradient = Is(type, "LinearGradient") || Is(type, "RadialGradient");
  RGBAColor endColor;
  float points[4] = {};
  const char* const pointKeys[] = {"GradientStartX", "GradientStartY", "GradientEndX", "GradientEndY"};
  // A gradient is complete only with its end colour and all four points; otherwise they stay at
  // their defaults.
  const bool complete = gradient && attributes.HasAll({"GradientEndColor", pointKeys[0], pointKeys[1], pointKeys[2],
                                                       pointKeys[3]});
  if (complete) {
    endColor.Parse(attributes.Find("GradientEndColor"));
    for (int index = 0; index < 4; ++index) points[index] = ReadFloat(attributes.Find(pointKeys[index]));
  }
  // As the JSON reader makes them: radial gradients are not drawn, the colorizer fills with the
  // start colour.
  const LONG kind = complete && Is(type, "LinearGradient") ? LColorizer::LinearGradient : LColorizer::Color;
  const String name = attributes.Text("Name");
  RCPtr<LColorizer> colorizer =
      LColorizer::CreateNamed(name, color, kind, endColor, points[0], points[1], points[2], points[3]);
  // When the named call gives null, an unnamed colorizer is made from the same values.
  if (!colorizer) colorizer = LColorizer::Create(color, kind, endColor, points[0], points[1], points[2], points[3]);
  m_colorizers.emplace(name, colorizer);
}

XmlSkinStorageBackend::StringArray XmlSkinStorageBackend::GetImageNames() const {
  StringArray names;
  for (const String& name : m_imageNames) names.Add(name);
  return names;
}

String XmlSkinStorageBackend::GetImageFilePath(const String& name) const {
  // With a skin root folder the JSON backend's path rule is used and m_location is not consulted.
  if (SkinUtils::HasSkinRootFolder()) return JsonSkinStorageBackend().GetImageFilePath(name);
  if (m_location.StartsWith(ResourceLocation) || m_location.EndsWith(String(u"\\")) ||
      m_location.EndsWith(String(u"/"))) {
    // No separator is added after the resource location or after a location that already ends in
    // one; "C:\Skins" and "a.png" give "C:\Skins\a.png".
    return m_location + name;
  }
  return m_location + String(u"\\") + name;
}

String XmlSkinStorageBackend::ResolveImagePath(const String& fileName) const {
  // File names are lowercased only when there is no skin root folder.
  return GetImageFilePath(SkinUtils::HasSkinRootFolder() ? fileName : fileName.ToLower());
}

XmlSkinStorageBackend::StringTableMap XmlSkinStorageBackend::GetStringTables() const {
  StringTableMap tables;
  // Each call builds new LStringTable objects from the entries; the backend keeps its raw entries.
  for (const auto& [key, entries] : m_stringTables) tables.emplace(key, LStringTable::Create(entries));
  return tables;
}

}  // namespace Qv
