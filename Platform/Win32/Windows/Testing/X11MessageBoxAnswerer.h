// Answers the X11 message boxes on a display as a user would, for tests and probes under a private
// X server where a box (a renderer's error, say) would otherwise wait for nobody: another client, on
// a thread of its own, looks for the boxes every 10 ms and types Return into each, which gives its
// default button. It speaks XCB, whose errors come back to it alone: a box that goes while it
// answers is of no concern to Xlib's process-wide error handler.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace Platform::Win32::Testing {

class X11MessageBoxAnswerer {
 public:
  // Starts answering on the display; answers nothing when it cannot connect.
  explicit X11MessageBoxAnswerer(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)), thread_([this] { Run(); }) {}
  X11MessageBoxAnswerer(const X11MessageBoxAnswerer&) = delete;
  X11MessageBoxAnswerer& operator=(const X11MessageBoxAnswerer&) = delete;
  ~X11MessageBoxAnswerer() {
    stop_ = true;
    thread_.join();
    xcb_disconnect(connection_);
  }

 private:
  // The class of the boxes' windows, their WM_CLASS.
  static constexpr char kBoxClass[] = "KestrelMessageBox";
  static constexpr uint32_t kReturnKeysym = 0xFF0D;
  // Return again to a box still there after this long: the first may have come before it listened.
  static constexpr auto kRepeat = std::chrono::milliseconds(250);

  void Run() {
    if (xcb_connection_has_error(connection_) != 0) return;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const xcb_keycode_t returnKey = KeycodeOf(setup, kReturnKeysym);
    std::map<xcb_window_t, std::chrono::steady_clock::time_point> answered;
    while (!stop_) {
      xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr);
      if (tree != nullptr) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
          const auto now = std::chrono::steady_clock::now();
          const auto last = answered.find(children[i]);
          if (last != answered.end() && now - last->second < kRepeat) continue;
          if (!IsShownBox(children[i])) continue;
          PressReturn(root, children[i], returnKey);
          answered[children[i]] = now;
        }
        std::free(tree);
      }
      // Errors come back as events: a box gone meanwhile.
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The keycode the keyboard maps the keysym to; 0 for none.
  xcb_keycode_t KeycodeOf(const xcb_setup_t* setup, uint32_t keysym) {
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    if (mapping == nullptr) return 0;
    xcb_keycode_t found = 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perKeycode = mapping->keysyms_per_keycode;
    for (int i = 0; i < count * perKeycode && found == 0; ++i) {
      if (keysyms[i] == keysym) found = static_cast<xcb_keycode_t>(setup->min_keycode + i / perKeycode);
    }
    std::free(mapping);
    return found;
  }

  // Whether the window is a box on the screen: mapped, with the boxes' WM_CLASS.
  bool IsShownBox(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable) return false;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    if (property == nullptr) return false;
    // Two strings, each ending in 0: the instance, then the class.
    const std::string value(static_cast<const char*>(xcb_get_property_value(property)),
                            static_cast<size_t>(xcb_get_property_value_length(property)));
    std::free(property);
    const size_t end = value.find('\0');
    return end != std::string::npos && value.compare(end + 1, std::string::npos, kBoxClass + std::string(1, '\0')) == 0;
  }

  void PressReturn(xcb_window_t root, xcb_window_t box, xcb_keycode_t key) {
    xcb_key_press_event_t event{};
    event.detail = key;
    event.time = XCB_CURRENT_TIME;
    event.root = root;
    event.event = box;
    event.same_screen = 1;
    event.response_type = XCB_KEY_PRESS;
    xcb_send_event(connection_, 0, box, XCB_EVENT_MASK_KEY_PRESS, reinterpret_cast<const char*>(&event));
    event.response_type = XCB_KEY_RELEASE;
    xcb_send_event(connection_, 0, box, XCB_EVENT_MASK_KEY_RELEASE, reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace Platform::Win32::Testing
