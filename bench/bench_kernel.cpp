// Kernel layer costs: an IRP round trip (build, dispatch, complete), the same through
// the user-mode entry, and HAL 32-bit register accesses.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wdm.h>

#include "qk/bus.h"
#include "qk/loader.h"
#include "qk/userio.h"

namespace {

// Finishes each request inside the dispatch call, so callers never see a pending IRP. The stack
// location is read before IoCompleteRequest and the status is returned as a constant, because a
// driver must not touch an IRP once it is completed.
NTSTATUS CompleteAtOnce(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  // A control request reports its full output length as transferred, 16 for a 16-byte request,
  // though nothing is written to the buffer; other requests report 0.
  irp->IoStatus.Information = sp->MajorFunction == IRP_MJ_DEVICE_CONTROL
                                  ? sp->Parameters.DeviceIoControl.OutputBufferLength
                                  : 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS BenchDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  UNICODE_STRING name, link;
  RtlInitUnicodeString(&name, u"\\Device\\BenchDev");
  RtlInitUnicodeString(&link, u"\\DosDevices\\BENCHDEV");
  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  device->Flags |= DO_BUFFERED_IO;
  IoCreateSymbolicLink(&link, &name);
  // Fills every slot, so the open and close requests of the user-mode benchmark succeed the same
  // way as the control requests.
  for (auto& dispatch : driver->MajorFunction) dispatch = CompleteAtOnce;
  // Removes both names, which lets the next benchmark load the driver again under the same ones.
  driver->DriverUnload = [](PDRIVER_OBJECT d) {
    UNICODE_STRING l;
    RtlInitUnicodeString(&l, u"\\DosDevices\\BENCHDEV");
    IoDeleteSymbolicLink(&l);
    IoDeleteDevice(d->DeviceObject);
  };
  return STATUS_SUCCESS;
}

struct Driver {
  Driver() { qk::LoadDriver(BenchDriverEntry, u"Bench", &object); }
  ~Driver() { qk::UnloadDriver(object); }
  PDRIVER_OBJECT object = nullptr;
};

void BM_IrpRoundTrip(benchmark::State& state) {
  Driver driver;
  PDEVICE_OBJECT device = driver.object->DeviceObject;
  for (auto _ : state) {
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    // The caller fills the next stack location because IoCallDriver advances to it; CompleteAtOnce
    // then finds it as the current one.
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    sp->Parameters.DeviceIoControl.OutputBufferLength = 16;
    benchmark::DoNotOptimize(IoCallDriver(device, irp));
    // The request is already complete when IoCallDriver returns, so the IRP can be freed at once
    // and a fresh one built each turn.
    IoFreeIrp(irp);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IrpRoundTrip);

void BM_UserControlRoundTrip(benchmark::State& state) {
  Driver driver;
  qk::UserProcess* process = qk::UserAttachProcess(getpid(), getuid(), 64);
  qk::UserFile* file = nullptr;
  qk::UserCreate(process, u"\\\\.\\BENCHDEV", GENERIC_READ | GENERIC_WRITE, 0, &file);
  uint8_t input[16] = {};
  uint64_t completed = 0;
  for (auto _ : state) {
    // The file is opened once outside the loop, so a turn covers only the control request and its
    // completion callback. The handler ignores the control code.
    qk::UserControl(file, 1, CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS), input, 16,
                    [&](qk::UserCompletion&&) { ++completed; });
  }
  benchmark::DoNotOptimize(completed);
  state.SetItemsProcessed(state.iterations());
  // The process is detached while the driver is still loaded; driver unloads only when the
  // function returns.
  qk::UserDetachProcess(process);
}
BENCHMARK(BM_UserControlRoundTrip);

// Plain memory standing in for device registers. The index wraps at 64 words, so offset 0xFC
// reaches word 63 and 0x100 reaches word 0 again; no offset in the 0x1000-byte window can leave
// the array. The access width is ignored.
class Registers : public qk::BusRegion {
 public:
  uint64_t Read(uint64_t offset, unsigned) override { return words[(offset / 4) & 63]; }
  void Write(uint64_t offset, unsigned, uint64_t value) override { words[(offset / 4) & 63] = static_cast<uint32_t>(value); }
  uint32_t words[64] = {};
};

void BM_RegisterRead32(benchmark::State& state) {
  Registers region;
  qk::BusMapRegion(qk::BusSpace::Memory, 0xD0000000, 0x1000, &region);
  PHYSICAL_ADDRESS base;
  base.QuadPart = 0xD0000000;
  auto* regs = static_cast<volatile ULONG*>(MmMapIoSpace(base, 0x1000, MmNonCached));
  ULONG sum = 0;
  for (auto _ : state) {
    // Summing the values, with sum handed to DoNotOptimize later, keeps the results in use. One
    // turn makes 64 reads, hence the factor of 64 in the item count.
    for (int i = 0; i < 64; ++i) sum += READ_REGISTER_ULONG(regs + i);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 64);
  MmUnmapIoSpace(const_cast<ULONG*>(regs), 0x1000);
  // The bus was given a pointer to region, a local, so it must be unmapped before this function
  // returns. The same address is also mapped by the write benchmark.
  qk::BusUnmapRegion(qk::BusSpace::Memory, 0xD0000000);
}
BENCHMARK(BM_RegisterRead32);

void BM_RegisterWrite32(benchmark::State& state) {
  Registers region;
  qk::BusMapRegion(qk::BusSpace::Memory, 0xD0000000, 0x1000, &region);
  PHYSICAL_ADDRESS base;
  base.QuadPart = 0xD0000000;
  auto* regs = static_cast<volatile ULONG*>(MmMapIoSpace(base, 0x1000, MmNonCached));
  ULONG value = 0;
  for (auto _ : state) {
    // Walks the 64 words in order with a new value for each write.
    for (int i = 0; i < 64; ++i) WRITE_REGISTER_ULONG(regs + i, ++value);
  }
  state.SetItemsProcessed(state.iterations() * 64);
  MmUnmapIoSpace(const_cast<ULONG*>(regs), 0x1000);
  qk::BusUnmapRegion(qk::BusSpace::Memory, 0xD0000000);
}
BENCHMARK(BM_RegisterWrite32);

}  // namespace

BENCHMARK_MAIN();
