/*
 * Tests the IRP machinery on a two-device stack: an upper filter attached over a lower driver. The
 * static current pointer lets the plain-function dispatch and completion routines reach the
 * running fixture and its log. Each test builds a request with NewRequest or an I/O builder and
 * sends it with IoCallDriver. Completion order is checked through the log and finalStatus, and
 * pool usage through KernelTest.
 */
#include "Platform/Kernel/Irp.h"

#include "Platform/Kernel/Testing/KernelTest.h"

#include <string>
#include <vector>

namespace {

using namespace Platform::Kernel;

// A two-driver stack: an upper filter that passes requests down and a lower driver whose
// behaviour each test chooses.
struct Stack : Testing::KernelTest {
  void SetUp() override {
    KernelTest::SetUp();
    // Dispatch and completion routines are plain function pointers with no context argument, so
    // they find the fixture through this static.
    current = this;
    lowerDriver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = LowerDispatch;
    upperDriver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = UpperDispatch;
    ASSERT_EQ(IoCreateDevice(&lowerDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lower), STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDevice(&upperDriver, 16, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &upper), STATUS_SUCCESS);
    // Attaching returns the device attached to, the lower one. It also raises the upper device's
    // StackSize to 2, one location per device.
    EXPECT_EQ(IoAttachDeviceToDeviceStack(upper, lower), lower);
  }

  void TearDown() override {
    // Detaching comes first because deleting a device that still has one attached fails loudly, as
    // MisuseFailsLoudly shows.
    IoDetachDevice(lower);
    IoDeleteDevice(upper);
    IoDeleteDevice(lower);
    current = nullptr;
    KernelTest::TearDown();
  }

  static NTSTATUS LowerDispatch(PDEVICE_OBJECT device, PIRP irp) {
    current->log.push_back("lower");
    EXPECT_EQ(IoGetCurrentIrpStackLocation(irp)->DeviceObject, device);
    if (current->lowerPends) {
      IoMarkIrpPending(irp);
      // A pended request is kept in held so the test can complete it later from outside any
      // dispatch routine.
      current->held = irp;
      return STATUS_PENDING;
    }
    irp->IoStatus.Status = current->lowerStatus;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return current->lowerStatus;
  }

  static NTSTATUS UpperDispatch(PDEVICE_OBJECT, PIRP irp) {
    current->log.push_back("upper");
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, UpperCompletion, nullptr, TRUE, TRUE, TRUE);
    return IoCallDriver(current->lower, irp);
  }

  static NTSTATUS UpperCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID) {
    current->log.push_back("upper done");
    EXPECT_EQ(device, current->upper);
    // A completion routine that lets completion continue must repeat the pending mark when a lower
    // driver pended. This is how PendingReturned reaches the originator.
    if (irp->PendingReturned) IoMarkIrpPending(irp);
    return STATUS_SUCCESS;
  }

  static NTSTATUS OwnerCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    EXPECT_EQ(device, nullptr);  // the originator has no stack location of its own
    auto* self = static_cast<Stack*>(context);
    self->log.push_back("owner done");
    self->finalStatus = irp->IoStatus.Status;
    // Stops completion here so the IRP stays with the test, which frees it with IoFreeIrp.
    return STATUS_MORE_PROCESSING_REQUIRED;
  }

  PIRP NewRequest() {
    // One location per device in the stack. The owner's routine is set on the first location
    // before any driver is called.
    PIRP irp = IoAllocateIrp(upper->StackSize, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = 0x220003;
    IoSetCompletionRoutine(irp, OwnerCompletion, this, TRUE, TRUE, TRUE);
    return irp;
  }

  static Stack* current;
  DRIVER_OBJECT lowerDriver{};
  DRIVER_OBJECT upperDriver{};
  PDEVICE_OBJECT lower = nullptr;
  PDEVICE_OBJECT upper = nullptr;
  bool lowerPends = false;
  NTSTATUS lowerStatus = STATUS_SUCCESS;
  PIRP held = nullptr;
  NTSTATUS finalStatus = STATUS_PENDING;
  std::vector<std::string> log;
};

Stack* Stack::current = nullptr;

TEST_F(Stack, AttachingStacksTheDeviceAndGrowsItsStackSize) {
  EXPECT_EQ(lower->AttachedDevice, upper);
  EXPECT_EQ(upper->StackSize, 2);
  EXPECT_EQ(lowerDriver.DeviceObject, lower);
  EXPECT_NE(upper->DeviceExtension, nullptr);
}

TEST_F(Stack, CompletionRoutinesRunFromTheBottomUpAndStopAtMoreProcessingRequired) {
  PIRP irp = NewRequest();
  EXPECT_EQ(IoCallDriver(upper, irp), STATUS_SUCCESS);
  EXPECT_EQ(log, (std::vector<std::string>{"upper", "lower", "upper done", "owner done"}));
  EXPECT_EQ(finalStatus, STATUS_SUCCESS);
  // After completion the current location is back above the top, where IoAllocateIrp left it: 3
  // for a stack count of 2.
  EXPECT_EQ(irp->CurrentLocation, irp->StackCount + 1);
  IoFreeIrp(irp);
}

TEST_F(Stack, ErrorsReachRoutinesThatAskForErrorsOnly) {
  struct Case {
    NTSTATUS status;
    BOOLEAN onSuccess, onError;
    bool expectCalled;
  };
  const Case cases[] = {
      {STATUS_SUCCESS, TRUE, FALSE, true},
      {STATUS_SUCCESS, FALSE, TRUE, false},
      {STATUS_UNSUCCESSFUL, FALSE, TRUE, true},
      {STATUS_UNSUCCESSFUL, TRUE, FALSE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.status << " success " << int(c.onSuccess) << " error "
                                    << int(c.onError));
    // A single location with no filter: the request goes straight to the lower driver, and only
    // the owner's routine decides where completion stops.
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    bool called = false;
    IoSetCompletionRoutine(
        irp,
        [](PDEVICE_OBJECT, PIRP, PVOID context) {
          *static_cast<bool*>(context) = true;
          return STATUS_MORE_PROCESSING_REQUIRED;
        },
        &called, c.onSuccess, c.onError, FALSE);
    lowerStatus = c.status;
    if (c.expectCalled) {
      IoCallDriver(lower, irp);
      EXPECT_TRUE(called);
      IoFreeIrp(irp);
    } else {
      // Nobody stops completion, so it runs past the owner: a driver bug that must not pass.
      EXPECT_DEATH(IoCallDriver(lower, irp), "completed past its owner");
      IoFreeIrp(irp);
    }
  }
}

// The lower driver pends, so the first IoCallDriver returns STATUS_PENDING and the owner's routine
// has not run. It runs only when the test completes held. It must see the status set then, and
// PendingReturned carried up by UpperCompletion.
TEST_F(Stack, PendingIsPropagatedAndCompletionRunsLater) {
  lowerPends = true;
  PIRP irp = NewRequest();
  EXPECT_EQ(IoCallDriver(upper, irp), STATUS_PENDING);
  EXPECT_EQ(finalStatus, STATUS_PENDING);
  held->IoStatus.Status = STATUS_CANCELLED;
  IoCompleteRequest(held, IO_NO_INCREMENT);
  EXPECT_EQ(finalStatus, STATUS_CANCELLED);
  EXPECT_TRUE(irp->PendingReturned);
  IoFreeIrp(irp);
}

TEST_F(Stack, SkippingTheLocationHandsTheSameParametersDown) {
  // Captureless lambdas convert to the dispatch function pointer type. Skipping reuses the upper
  // location for the lower driver, so no upper completion runs and the control code arrives
  // unchanged.
  upperDriver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = [](PDEVICE_OBJECT, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(current->lower, irp);
  };
  lowerDriver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = [](PDEVICE_OBJECT, PIRP irp) {
    EXPECT_EQ(IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode, 0x220003u);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
  };
  PIRP irp = NewRequest();
  EXPECT_EQ(IoCallDriver(upper, irp), STATUS_SUCCESS);
  EXPECT_EQ(finalStatus, STATUS_SUCCESS);
  IoFreeIrp(irp);
}

TEST_F(Stack, AMissingDispatchRoutineAnswersInvalidDeviceRequest) {
  PIRP irp = NewRequest();
  // The lower driver's MajorFunction table is zero-initialised except for internal device control.
  // A read therefore goes to the default, which completes the request with
  // STATUS_INVALID_DEVICE_REQUEST, and the owner's routine still sees that status.
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
  EXPECT_EQ(IoCallDriver(lower, irp), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(finalStatus, STATUS_INVALID_DEVICE_REQUEST);
  IoFreeIrp(irp);
}

TEST_F(Stack, BuiltRequestsSignalTheirEventFillTheStatusBlockAndFreeThemselves) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status{};
  lowerStatus = STATUS_DEVICE_NOT_CONNECTED;
  PIRP irp = IoBuildDeviceIoControlRequest(0x22001F, upper, nullptr, 0, nullptr, 0, TRUE, &event, &status);
  ASSERT_NE(irp, nullptr);
  EXPECT_EQ(IoGetNextIrpStackLocation(irp)->MajorFunction, IRP_MJ_INTERNAL_DEVICE_CONTROL);
  EXPECT_EQ(IoCallDriver(upper, irp), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(KeReadStateEvent(&event), 1);
  EXPECT_EQ(status.Status, STATUS_DEVICE_NOT_CONNECTED);
  // No IoFreeIrp here: a built request signals its event, copies its status and frees itself on
  // completion. A zero block count under the "Irp " tag confirms that.
  EXPECT_EQ(PoolUsageOf(PoolTag("Irp ")).blocks, 0u);
}

TEST_F(Stack, CancelCallsTheCancelRoutineOnceWithTheLockHeld) {
  lowerPends = true;
  PIRP irp = NewRequest();
  IoCallDriver(upper, irp);
  // With no cancel routine, IoCancelIrp still sets Cancel but returns FALSE. Cancel is then
  // cleared so the second attempt starts fresh.
  EXPECT_FALSE(IoCancelIrp(irp)) << "no cancel routine yet";
  EXPECT_TRUE(irp->Cancel);
  irp->Cancel = FALSE;
  // The routine must be a captureless lambda to convert to a function pointer, so its counter is
  // static and reset here for each run.
  static int calls;
  calls = 0;
  IoSetCancelRoutine(held, [](PDEVICE_OBJECT device, PIRP cancelled) {
    calls++;
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_EQ(device, current->lower);
    // The cancel routine is entered holding the cancel spin lock at DISPATCH_LEVEL. It must
    // release it with the saved CancelIrql before completing; the final PASSIVE_LEVEL check relies
    // on that.
    IoReleaseCancelSpinLock(cancelled->CancelIrql);
    cancelled->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(cancelled, IO_NO_INCREMENT);
  });
  EXPECT_TRUE(IoCancelIrp(irp));
  EXPECT_FALSE(IoCancelIrp(irp)) << "the routine is taken by the first cancel";
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(finalStatus, STATUS_CANCELLED);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  IoFreeIrp(irp);
}

TEST_F(Stack, ReusedRequestsStartAgainAtTheirTop) {
  PIRP irp = NewRequest();
  IoCallDriver(upper, irp);
  // Reuse resets the status to the given value, puts the current location back at the top and
  // clears the routine NewRequest set. The request can then be sent again.
  IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
  EXPECT_EQ(irp->IoStatus.Status, STATUS_NOT_SUPPORTED);
  EXPECT_EQ(irp->CurrentLocation, irp->StackCount + 1);
  EXPECT_EQ(IoGetNextIrpStackLocation(irp)->CompletionRoutine, nullptr);
  IoFreeIrp(irp);
}

TEST_F(Stack, MisuseFailsLoudly) {
  PIRP irp = IoAllocateIrp(1, FALSE);
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  // One location is too few for the two-device stack, so forwarding to the lower driver runs out
  // of locations.
  EXPECT_DEATH(IoCallDriver(upper, irp), "no stack location left");
  // An IRP never sent to a driver cannot be completed.
  EXPECT_DEATH(IoCompleteRequest(irp, IO_NO_INCREMENT), "not owned by a driver");
  EXPECT_DEATH(IoDeleteDevice(lower), "still has device");
  IoFreeIrp(irp);
}

}  // namespace
