// The sample-rate and buffer-size panels made from the view tests' fixture (the sample-rate
// panel with its combo box and three rate buttons), fed what a device may send, in any order:
// buffer-size lists of any shape and any 32-bit triples, sizes, rate lists with NaN, infinite and
// negative rates and any index, device rates, clock flags; and the user's picks, clicks, keys and
// wheel steps. No list makes a counting loop run on, nothing reads past a list, the position
// stays within the count and its size within the list's bounds, the chosen rate index within the
// rates.
#include "Device/Panel/Panel/UI/Common/Testing/BuiltPanels.h"
#include "Fuzz/ByteReader.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace Qv::Testing;

void CheckBufferSizePanel(const Qv::LBufferSizePanel& panel) {
  const ULONG count = panel.GetPositionCount();
  FUZZ_CHECK(count >= 1, "no position");
  FUZZ_CHECK(panel.GetPosition() < count, "position %lu of %lu", static_cast<unsigned long>(panel.GetPosition()),
             static_cast<unsigned long>(count));
  const ULONG first = panel.GetBufferSizeAtIndex(0);
  const ULONG last = panel.GetBufferSizeAtIndex(count - 1);
  const ULONG size = panel.GetBufferSizeAtIndex(panel.GetPosition());
  FUZZ_CHECK(first <= size && size <= last, "size %lu outside %lu .. %lu", static_cast<unsigned long>(size),
             static_cast<unsigned long>(first), static_cast<unsigned long>(last));
  FUZZ_CHECK(panel.GetIndexOfBufferSize(size) == panel.GetPosition(), "size %lu maps to another position",
             static_cast<unsigned long>(size));
}

}  // namespace

// One operation a byte, its arguments after it: 0 a list (element count, then 32-bit numbers),
// 1 a size, 2 a rate list (count, doubles, index, selectable), 3 a device rate, 4 the clock flag,
// 5 a pick in the sizes' combo box, 6 a pick in the rates' combo box, 7 "+" held for a time, 8 "-"
// clicked, 9 a click on the slider at an x, 10 an arrow key on the slider, 11 a wheel step, 12 a
// rate button clicked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzByteReader input(data, size);
  ListWindow windows;
  const auto sizes = MakePanel<Qv::LBufferSizePanel>(windows, DescribeBufferSizePanel());
  const auto rates = MakePanel<Qv::LSampleRatePanel>(
      windows, DescribeSampleRatePanel({true, {u"button44100", u"button48000", u"button96000"}, {}}));
  FUZZ_CHECK(sizes && rates, "the fixture made no panels");
  ControlWindow& window = *windows.window;
  const auto sizeCombo = Qv::RCPtr<Qv::LComboBox>(dynamic_cast<Qv::LComboBox*>(sizes->GetChild(u"comboBoxBuffer").Get()));
  const auto rateCombo =
      Qv::RCPtr<Qv::LComboBox>(dynamic_cast<Qv::LComboBox*>(rates->GetChild(u"comboBoxSampleRate").Get()));
  const LONG row = static_cast<LONG>(PanelRowY) + 10;
  for (int operation = 0; operation < 64 && size > 0; ++operation) {
    const uint8_t code = input.Next<uint8_t>();
    if (code == 0xFF) break;
    switch (code % 13) {
      case 0: {
        std::vector<LONG> numbers(input.Next<uint8_t>() % 5);
        for (LONG& number : numbers) number = input.Next<LONG>();
        sizes->SetBufferSizeList(IntegerArray(numbers));
        break;
      }
      case 1: sizes->SetBufferSize(input.Next<ULONG>()); break;
      case 2: {
        Qv::Array<double> list;
        const ULONG count = input.Next<uint8_t>() % 40;
        for (ULONG index = 0; index < count; ++index) list.InsertItem(index, input.Next<double>());
        rates->SetSupportedRates(list, input.Next<ULONG>() % 48, (input.Next<uint8_t>() & 1) != 0);
        break;
      }
      case 3: rates->SetSampleRate(input.Next<double>()); break;
      case 4: rates->SetExternalClock((input.Next<uint8_t>() & 1) != 0); break;
      case 5: sizeCombo->SetSelectedIndex(input.Next<int8_t>()); break;
      case 6: rateCombo->SetSelectedIndex(input.Next<int8_t>()); break;
      case 7:
        window.Press({190, row});
        window.Idle(input.Next<uint8_t>() * 10);
        window.Release({190, row});
        break;
      case 8: window.Click({50, row}); break;
      case 9: window.Click({60 + input.Next<uint8_t>() % 112, row - 4}); break;
      case 10:
        sizes->GetChild(u"slider")->TakeFocus(true);
        window.Key((input.Next<uint8_t>() & 1) != 0 ? VK_RIGHT : VK_LEFT);
        break;
      case 11: window.window->OnMouseWheel({100, row}, 0, input.Next<uint8_t>() % 4); break;
      default: window.Click({100 + 30 * (input.Next<uint8_t>() % 3) + 5, row}); break;
    }
    CheckBufferSizePanel(*sizes);
    const ULONG rateCount = rates->GetRates().GetCount();
    FUZZ_CHECK(rateCount == 0 || rates->GetCurrentIndex() < rateCount, "rate index %lu of %lu",
               static_cast<unsigned long>(rates->GetCurrentIndex()), static_cast<unsigned long>(rateCount));
  }
  Platform::Win32::TakeMessageBoxes();
  return 0;
}
