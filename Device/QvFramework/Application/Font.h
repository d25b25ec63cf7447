// Registered fonts, one per face name (in any letter case), point size and style, with their pixel
// metrics measured once through the application's measurement renderer; and the font families
// installed on the system.
//
// The registry keeps every font it made until the program ends, so renderers may key caches by a
// font's unique id. It is made safely on first use from any thread; using it is for the UI thread.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LFont : public LRefCountedObject {
 public:
  enum Style : LONG { Bold = 1, Italic = 2, Underline = 4, Strikeout = 8 };

  using Registry = ConstRCPtrArray<LFont, 1, 0>;

  // Every font made so far, in the order of creation.
  static Registry& GetRegistry();
  // The index in the registry of the newest font of these values (the face name compared ignoring
  // case, the size exactly), or -1. UI thread.
  static LONG Find(const StringT<WCHAR, char>& faceName, float pointSize, LONG style);
  // The registered font of these values, made on first request. UI thread.
  static ConstRCPtr<LFont> FindOrCreate(const StringT<WCHAR, char>& faceName, float pointSize, LONG style);

  const StringT<WCHAR, char>& GetFaceName() const { return m_faceName; }
  float GetPointSize() const { return m_pointSize; }
  LONG GetStyle() const { return m_style; }
  // Consecutive from 1 in the order of creation.
  LONG GetUniqueID() const { return m_uniqueID; }

  // The line height, measured by the application's measurement renderer on the first call that
  // finds one and succeeds; -1 until then, each call trying again.
  LONG MeasureMetrics() const;
  // The top metric (the ascent, negative: y grows downwards from the baseline) and the bottom
  // metric (the descent), measured on first request; 0 while no measurement succeeded.
  LONG GetCachedMetric() const;
  LONG GetCachedBottomMetric() const;
  // The line height; 0 while no measurement succeeded.
  LONG GetCachedLineHeight() const;

 private:
  LFont(const StringT<WCHAR, char>& faceName, float pointSize, LONG style, LONG uniqueID);

  StringT<WCHAR, char> m_faceName;
  float m_pointSize;
  LONG m_style;
  LONG m_uniqueID;
  // 0 or more once the three metrics are measured.
  mutable LONG m_lineHeight = -1;
  mutable LONG m_top = 0;
  mutable LONG m_bottom = 0;
};

// Whether an installed font face's full name is `familyName` (any case), where the full names
// "Montserrat Regular", "Nunito Regular" and "Instrument Sans Regular" count as their families.
// The installed faces are enumerated on the first call and kept; while none is found, each call
// enumerates again. UI thread.
bool IsFontFamilyAvailable(const WCHAR* familyName);

}  // namespace Qv
