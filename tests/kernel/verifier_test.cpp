// Each verifier check fires on a deliberately wrong driver: one case per mistake.
#include "harness.h"
#include "qk/dpc.h"

namespace tk {
namespace {

// One row of the table: the mistake to request and what the first report must then say.
struct Case {
  TkMistake mistake;
  qk::VerifierCheck check;
  const char* routine;  // the routine the report names
};

const Case kCases[] = {
    {TkWaitAtDispatch, qk::VerifierCheck::WaitAboveIrql, "KeWaitForSingleObject"},
    {TkDelayAtDispatch, qk::VerifierCheck::WaitAboveIrql, "KeDelayExecutionThread"},
    {TkPagedCodeAtDispatch, qk::VerifierCheck::PageableAboveIrql, "PAGED_CODE"},
    {TkFastMutexAtDispatch, qk::VerifierCheck::FastMutexAboveApc, "ExAcquireFastMutex"},
    {TkFastMutexReleaseUnowned, qk::VerifierCheck::FastMutexNotOwner, "ExReleaseFastMutex"},
    {TkFastMutexTwice, qk::VerifierCheck::FastMutexRecursive, "ExAcquireFastMutex"},
    {TkSpinLockAboveDispatch, qk::VerifierCheck::SpinLockAboveDispatch, "KeAcquireSpinLock"},
    {TkSpinLockAtDpcLevelFromPassive, qk::VerifierCheck::SpinLockBelowDispatch, "KeAcquireSpinLockAtDpcLevel"},
    {TkSpinLockTwice, qk::VerifierCheck::SpinLockRecursive, "KeAcquireSpinLockAtDpcLevel"},
    {TkSpinLockReleaseTwice, qk::VerifierCheck::SpinLockNotHeld, "KeReleaseSpinLock"},
    {TkSpinLockReleaseAtPassive, qk::VerifierCheck::SpinLockWrongIrql, "KeReleaseSpinLock"},
    {TkRaiseToLower, qk::VerifierCheck::IrqlBadChange, "KeRaiseIrql"},
    {TkReturnAtDispatch, qk::VerifierCheck::IrqlNotRestored, "IRP_MJ_DEVICE_CONTROL dispatch"},
    {TkDpcReturnsAtPassive, qk::VerifierCheck::IrqlNotRestored, "DPC routine"},
    {TkCompleteTwice, qk::VerifierCheck::IrpCompletedTwice, "IoCompleteRequest"},
    {TkCompleteWithCancelRoutine, qk::VerifierCheck::IrpCancelRoutineSet, "IoCompleteRequest"},
    {TkPendingUnmarked, qk::VerifierCheck::PendingNotMarked, "IRP_MJ_DEVICE_CONTROL dispatch"},
    {TkNoStackLocation, qk::VerifierCheck::IrpNoStackLocation, "IoCallDriver"},
    {TkCreateDeviceAtDispatch, qk::VerifierCheck::CallAboveIrql, "IoCreateDevice"},
    {TkPoolFreeTwice, qk::VerifierCheck::PoolDoubleFree, "ExFreePoolWithTag"},
    {TkPoolFreeForeign, qk::VerifierCheck::PoolForeignFree, "ExFreePool"},
    {TkPoolWrongTag, qk::VerifierCheck::PoolTagMismatch, "ExFreePoolWithTag"},
    {TkRegisterOutsideIoSpace, qk::VerifierCheck::IoSpaceFault, "READ_REGISTER_ULONG"},
    {TkContiguousFreeForeign, qk::VerifierCheck::ContiguousForeignFree, "MmFreeContiguousMemory"},
    {TkUnlockUnlockedPages, qk::VerifierCheck::MdlMisuse, "MmUnlockPages"},
    {TkLeakPool, qk::VerifierCheck::PoolLeak, "DriverUnload"},
    {TkLeakMdl, qk::VerifierCheck::MdlLeak, "DriverUnload"},
    {TkLeakDevice, qk::VerifierCheck::DeviceLeak, "DriverUnload"},
    {TkLowerUnderFastMutex, qk::VerifierCheck::IrqlBelowFastMutex, "KeLowerIrql"},
    {TkFastMutexReleasedOutOfOrder, qk::VerifierCheck::IrqlBelowFastMutex, "ExReleaseFastMutex"},
};
// TkMistakeCount is the last enumerator, so it equals the number of mistakes before it, here 28. A
// new mistake without a row fails to compile; a duplicated row would not be noticed.
static_assert(std::size(kCases) == TkMistakeCount, "one case per mistake");

class VerifierTest : public KernelTest, public ::testing::WithParamInterface<Case> {};

TEST_P(VerifierTest, CheckFiresAndNamesTheRoutine) {
  const Case& c = GetParam();
  expectCleanUnload_ = false;
  qk::UserFile* file = Open(u"\\\\.\\TKMAIN");
  uint32_t mistake = c.mistake;
  // The driver expects the mistake as four raw bytes at the start of its input buffer.
  std::vector<uint8_t> input(reinterpret_cast<uint8_t*>(&mistake), reinterpret_cast<uint8_t*>(&mistake + 1));
  Result result;
  qk::UserControl(file, 1, IOCTL_TK_MISBEHAVE, input, 0, result.Callback());
  // Some mistakes finish in a DPC: TkPendingUnmarked completes its IRP there, and
  // TkDpcReturnsAtPassive goes wrong there.
  qk::DpcDrain();
  result.Wait();
  qk::UserClose(file);
  qk::UserDetachProcess(process_);
  process_ = nullptr;
  // Unloading comes before the reports are read because the three leak cases are found only at
  // unload. The file is closed first so that the device is no longer in use.
  qk::UnloadDriver(driver_);
  driver_ = nullptr;

  std::vector<qk::VerifierReport> reports = Reports();
  ASSERT_FALSE(reports.empty()) << "no report";
  // Only the first report must match, since one mistake can lead to further reports.
  EXPECT_EQ(reports[0].check, c.check) << reports[0].Text();
  EXPECT_EQ(reports[0].routine, c.routine) << reports[0].Text();
  EXPECT_NE(reports[0].Text().find(qk::VerifierCheckName(c.check)), std::string::npos);
  if (c.check != qk::VerifierCheck::PoolLeak && c.check != qk::VerifierCheck::MdlLeak &&
      c.check != qk::VerifierCheck::DeviceLeak) {
    // A case that isn't about leaks must also free the pool it used, so that it shows its own
    // mistake alone.
    for (const auto& r : reports) {
      EXPECT_NE(r.check, qk::VerifierCheck::PoolLeak) << "the mistake leaked: " << r.Text();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Mistakes, VerifierTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names may hold only letters, digits and underscores, so the enum
                           // value is used: TkFastMutexTwice becomes Mistake5.
                           return "Mistake" + std::to_string(info.param.mistake);
                         });

TEST(VerifierDefault, ViolationWithoutAHandlerPrintsTheReportAndAborts) {
  // This style runs the test again in a fresh process instead of only forking, which matters when
  // other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must die, and its error output must match the text. The freed address is a local
  // variable, so it never came from pool.
  EXPECT_DEATH(
      {
        int notPool = 0;
        ExFreePool(&notPool);
      },
      "Driver verifier: free of an address not allocated from pool");
}

}  // namespace
}  // namespace tk
