// Depth-first walks of the control-descriptor tree. Skins that share a subcontrol array share
// children, so a badly edited tree could hold an array inside itself: a walk does not enter an
// array that is already on its current path, and so always ends.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"

#include <algorithm>
#include <vector>

namespace Qv::DescriptorWalk {

using SubControls = LSkinDescriptor::SubControls;
using Path = std::vector<const SubControls*>;

// The subcontrols of the descriptor's skin; null without skin.
inline const SubControls* ChildrenOf(const LControlDescriptor& descriptor) {
  return descriptor.GetSkin() ? descriptor.GetSkin()->GetSubControls().Get() : nullptr;
}

template <bool ChildrenFirst, class Visit>
LControlDescriptor* Walk(LControlDescriptor* descriptor, Visit& visit, Path& path);

// Walks the descriptors of the array and their subtrees in array order; the first descriptor
// for which visit answers true, or null.
template <bool ChildrenFirst, class Visit>
LControlDescriptor* WalkChildren(const SubControls* children, Visit& visit, Path& path) {
  if (children == nullptr || std::find(path.begin(), path.end(), children) != path.end()) return nullptr;
  path.push_back(children);
  LControlDescriptor* found = nullptr;
  for (ULONG index = 0; index < children->GetCount() && found == nullptr; ++index) {
    found = Walk<ChildrenFirst>(children->GetAt(index).Get(), visit, path);
  }
  path.pop_back();
  return found;
}

// Visits the descriptor before its children, or after them with ChildrenFirst; the first
// descriptor for which visit answers true, or null.
template <bool ChildrenFirst, class Visit>
LControlDescriptor* Walk(LControlDescriptor* descriptor, Visit& visit, Path& path) {
  if (descriptor == nullptr) return nullptr;
  if (!ChildrenFirst && visit(*descriptor)) return descriptor;
  if (LControlDescriptor* found = WalkChildren<ChildrenFirst>(ChildrenOf(*descriptor), visit, path)) return found;
  if (ChildrenFirst && visit(*descriptor)) return descriptor;
  return nullptr;
}

// The first descriptor of the subtree, parents first, for which visit answers true; null when none.
template <class Visit>
LControlDescriptor* Find(const LControlDescriptor* root, Visit visit) {
  Path path;
  return Walk<false>(const_cast<LControlDescriptor*>(root), visit, path);
}

template <class Visit>
LControlDescriptor* FindInChildren(const SubControls& children, Visit visit) {
  Path path;
  return WalkChildren<false>(&children, visit, path);
}

// Every descriptor of the subtree, parents first.
template <class Action>
void ForEach(const LControlDescriptor* root, Action action) {
  Find(root, [&](LControlDescriptor& descriptor) {
    action(descriptor);
    return false;
  });
}

// Every descriptor of the subtree, children before their parent.
template <class Action>
void ForEachChildrenFirst(const LControlDescriptor* root, Action action) {
  Path path;
  auto visit = [&](LControlDescriptor& descriptor) {
    action(descriptor);
    return false;
  };
  Walk<true>(const_cast<LControlDescriptor*>(root), visit, path);
}

}  // namespace Qv::DescriptorWalk
