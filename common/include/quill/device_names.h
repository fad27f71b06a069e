// Names of the driver's devices: kernel names and DOS links (UTF-16, for the driver and
// the machine host) and the Win32 names programs open.
#pragma once

// Main device.
#define QUILLMX_DEVICE_NAME u"\\Device\\QUILLMX"
#define QUILLMX_DOS_NAME u"\\DosDevices\\QUILLMX"
#define QUILLMX_WIN32_NAME "\\\\.\\QUILLMX"

// Monitor (log) device.
#define QUILLMX_MONITOR_DEVICE_NAME u"\\Device\\QUILLMX_MONITOR"
#define QUILLMX_MONITOR_DOS_NAME u"\\DosDevices\\QUILLMX_MONITOR"
#define QUILLMX_MONITOR_WIN32_NAME "\\\\.\\QUILLMX_MONITOR"

// Tracer device.
#define QUILLMX_TRACER_DEVICE_NAME u"\\Device\\QUILLMX_TRACER"
#define QUILLMX_TRACER_DOS_NAME u"\\DosDevices\\QUILLMX_TRACER"
#define QUILLMX_TRACER_WIN32_NAME "\\\\.\\QUILLMX_TRACER"

// ISDNM device.
#define QUILLMX_ISDNM_DEVICE_NAME u"\\Device\\QUILLMX_ISDNM"
#define QUILLMX_ISDNM_DOS_NAME u"\\DosDevices\\QUILLMX_ISDNM"
#define QUILLMX_ISDNM_WIN32_NAME "\\\\.\\QUILLMX_ISDNM"

// ISDN stream device.
#define QM_ISDN_STREAM_DEVICE_NAME u"\\Device\\QM_ISDN_STREAM"
#define QM_ISDN_STREAM_DOS_NAME u"\\DosDevices\\QM_ISDN_STREAM"
#define QM_ISDN_STREAM_WIN32_NAME "\\\\.\\QM_ISDN_STREAM"

// Voice device of one line: the template's last five digits are replaced by the board
// handle (two decimal digits) and the line (three).
#define QUILLMX_VOICE_DEVICE_TEMPLATE u"\\Device\\QUILLMXVOICE00000"
#define QUILLMX_VOICE_DOS_TEMPLATE u"\\DosDevices\\QUILLMXVOICE00000"
#define QUILLMX_VOICE_WIN32_FORMAT "\\\\.\\QUILLMXVOICE%02d%03d"

// Raw E1 device of one board: the first two of the three trailing digits are the board
// handle, the third stays 0.
#define QUILLMX_E1RAW_DEVICE_TEMPLATE u"\\Device\\QUILLMXE1RAW000"
#define QUILLMX_E1RAW_DOS_TEMPLATE u"\\DosDevices\\QUILLMXE1RAW000"
#define QUILLMX_E1RAW_WIN32_FORMAT "\\\\.\\QUILLMXE1RAW%02d0"

// The Quill-S board driver's stream and log devices, which the monitoring library opens
// (same formats as QM_ISDN_STREAM and QUILLMX_MONITOR).
#define QS_ISDN_STREAM_DOS_NAME u"\\DosDevices\\QS_ISDN_STREAM"
#define QS_ISDN_STREAM_WIN32_NAME "\\\\.\\QS_ISDN_STREAM"
#define QUILLS_MONITOR_DOS_NAME u"\\DosDevices\\QUILLS_MONITOR"
#define QUILLS_MONITOR_WIN32_NAME "\\\\.\\QUILLS_MONITOR"
