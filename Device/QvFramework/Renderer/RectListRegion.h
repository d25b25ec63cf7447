// The framework's region: a set of pixels kept as a singly linked list of integer rectangles
// (left, top, right, bottom; right and bottom exclusive). Windows collect invalid areas in it,
// controls what they must redraw, render contexts what they present.
//
// Nodes come from one process-wide ring of 512 slots under a lock, with the heap beyond it, so a
// paint makes and drops rectangles without heap traffic. A region itself has no lock: one thread
// uses it at a time.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

class RectListRegion {
 public:
  struct Node {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
    Node* next;
  };

  struct Rect {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
  };

  // The node pool's counters; in use and peak count heap nodes too.
  struct PoolCounters {
    ULONG freeCount;
    ULONG start;
    ULONG capacity;
    LONG inUse;
    LONG peak;
  };
  static constexpr ULONG PoolSlots = 512;

  RectListRegion() = default;
  ~RectListRegion();
  RectListRegion(const RectListRegion&) = delete;
  RectListRegion& operator=(const RectListRegion&) = delete;

  // Keeps the rectangles disjoint; an empty rectangle is ignored.
  void AddRect(LONG left, LONG top, LONG right, LONG bottom);
  // x, y, width and height, each rounded by adding 0.5 and truncating, saturated to 32 bits.
  void AddRectF(double x, double y, double width, double height);
  // A float rectangle of the text layout, rounded as AddRectF rounds.
  void AddRectFloat(float x, float y, float width, float height) { AddRectF(x, y, width, height); }
  void Clear();
  // Copies the other region's rectangles in front of this list, overlaps and all.
  void AppendCopy(const RectListRegion& other);
  void Offset(LONG dx, LONG dy);
  // Removes what lies inside the rectangle; the removed parts go in front of `removed`, or back to
  // the pool without it.
  void SplitByRect(const Rect& rect, RectListRegion* removed = nullptr);
  void SplitByRegion(const RectListRegion& other, RectListRegion* removed = nullptr);
  void Intersect(const RectListRegion& other);
  // Sorted bands with merged neighbours; the covered pixels stay the same.
  void Coalesce();
  // Whether the rectangle (x, y, width, height) moved by the offset overlaps a rectangle here.
  bool Intersects(double x, double y, double width, double height, double offsetX, double offsetY) const;
  // False and all zero for an empty region.
  bool GetBounds(Rect& bounds) const;
  LONG GetCount() const;
  const Node* GetFirst() const { return m_first; }

  static Node* AllocateNode();
  static void FreeNode(Node* node);
  static PoolCounters GetPoolCounters();

 private:
  void PushFront(LONG left, LONG top, LONG right, LONG bottom);
  // Unlinks `node`, whose predecessor is `previous` (null when it is first).
  void Unlink(Node* previous, Node* node);

  Node* m_first = nullptr;
};

}  // namespace Qv
