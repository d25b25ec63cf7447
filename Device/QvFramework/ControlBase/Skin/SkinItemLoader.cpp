#include "Device/QvFramework/ControlBase/Skin/SkinItemLoader.h"

namespace Qv {
namespace {

ISkinItemLoader* currentLoader = nullptr;

}  // namespace

ISkinItemLoader* ISkinItemLoader::Get() { return currentLoader; }

void ISkinItemLoader::Set(ISkinItemLoader* loader) { currentLoader = loader; }

}  // namespace Qv
