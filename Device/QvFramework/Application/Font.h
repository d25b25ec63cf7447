// Registered fonts, one per face name, point size and style, with their pixel metrics measured
// once through the application's measurement renderer.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LFont : public LRefCountedObject {
 public:
  enum Style : LONG { Bold = 1, Italic = 2, Underline = 4, Strikeout = 8 };

  // The registered font of these values, made on first request. UI thread.
  static ConstRCPtr<LFont> FindOrCreate(const StringT<WCHAR, char>& faceName, float pointSize, LONG style);

  const StringT<WCHAR, char>& GetFaceName() const { return m_faceName; }
  float GetPointSize() const { return m_pointSize; }
  LONG GetStyle() const { return m_style; }
  // Consecutive from 1 in the order of creation.
  LONG GetUniqueID() const { return m_uniqueID; }

  // The top metric (the ascent, negative: y grows downwards from the baseline) and the bottom
  // metric (the descent), measured on first request; 0 while no measurement succeeded, and a
  // failed measurement is tried again on the next request.
  LONG GetCachedMetric() const;
  LONG GetCachedDescent() const;
  LONG GetCachedLineHeight() const;

 private:
  LFont(const StringT<WCHAR, char>& faceName, float pointSize, LONG style, LONG uniqueID);
  bool MeasureMetrics() const;

  StringT<WCHAR, char> m_faceName;
  float m_pointSize;
  LONG m_style;
  LONG m_uniqueID;
  mutable bool m_measured = false;
  mutable LONG m_lineHeight = 0;
  mutable LONG m_top = 0;
  mutable LONG m_bottom = 0;
};

}  // namespace Qv
