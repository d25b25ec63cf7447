// The device-control library's types as the driver names them: the variant of its values and the
// binding that loads the library and calls it.
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/LinkbayInterface.h"

namespace QDCI {

using VariantBase = Qv::VariantBase;
using LinkbayInterface = Qv::LinkbayInterface;
using ParamRecord = Qv::LinkbayInterface::ParamRecord;

}  // namespace QDCI
