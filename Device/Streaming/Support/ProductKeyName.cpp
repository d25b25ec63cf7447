/*
 * Writes the product key name into dest, bounded by destBytes, with each byte of vendorId and then
 * of productId placed low byte first between the fixed prefix and suffix.
 */
#include "Device/Streaming/Support/ProductKeyName.h"

#include "Device/Streaming/Support/BoundedStrings.h"

NTSTATUS FormatProductKeyName(PWSTR dest, SIZE_T destBytes, ULONG vendorId, ULONG productId) {
  const ULONG v = vendorId;
  const ULONG p = productId;
  return FormatWideStringBounded(dest, destBytes, u"01020304%02X%02X%02X%02X%02X%02X%02X%02XDECAFBAD", v & 0xFF,
                                 (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24, p & 0xFF, (p >> 8) & 0xFF,
                                 (p >> 16) & 0xFF, p >> 24);
}
