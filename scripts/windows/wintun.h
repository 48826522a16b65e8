/*
 * The Wintun 0.13 interface that libopenconnect's Windows build uses.
 *
 * libopenconnect loads wintun.dll at run time (LoadLibraryExW) and resolves
 * each function by name with GetProcAddress, so what its build needs is the
 * pointer type of every function it resolves, the two handle types, the
 * logger levels and the size limits. Declared here from Wintun's documented
 * interface; a Wintun tunnel on Windows still needs the real wintun.dll
 * beside the program.
 */
#ifndef HALVEX_WINTUN_H
#define HALVEX_WINTUN_H

#include <winsock2.h>

#include <windows.h>

#include <ifdef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An adapter of a pool, as created or opened. */
typedef void* WINTUN_ADAPTER_HANDLE;
/* A packet session on an adapter. */
typedef struct _TUN_SESSION* WINTUN_SESSION_HANDLE;

#define WINTUN_MAX_POOL 256
#define WINTUN_MAX_ADAPTER_NAME 128
#define WINTUN_MIN_RING_CAPACITY 0x20000   /* 128 KiB */
#define WINTUN_MAX_RING_CAPACITY 0x4000000 /* 64 MiB */
#define WINTUN_MAX_IP_PACKET_SIZE 0xFFFF

typedef enum {
    WINTUN_LOG_INFO,
    WINTUN_LOG_WARN,
    WINTUN_LOG_ERR
} WINTUN_LOGGER_LEVEL;

typedef BOOL(CALLBACK* WINTUN_ENUM_CALLBACK)(WINTUN_ADAPTER_HANDLE Adapter, LPARAM Param);
typedef void(CALLBACK* WINTUN_LOGGER_CALLBACK)(WINTUN_LOGGER_LEVEL Level, const WCHAR* Message);

/* Adapters: a pool name groups the adapters of one program. */
typedef WINTUN_ADAPTER_HANDLE(WINAPI* WINTUN_CREATE_ADAPTER_FUNC)(const WCHAR* Pool, const WCHAR* Name,
                                                                  const GUID* RequestedGUID,
                                                                  BOOL* RebootRequired);
typedef WINTUN_ADAPTER_HANDLE(WINAPI* WINTUN_OPEN_ADAPTER_FUNC)(const WCHAR* Pool, const WCHAR* Name);
typedef BOOL(WINAPI* WINTUN_DELETE_ADAPTER_FUNC)(WINTUN_ADAPTER_HANDLE Adapter, BOOL ForceCloseSessions,
                                                 BOOL* RebootRequired);
typedef BOOL(WINAPI* WINTUN_DELETE_POOL_DRIVER_FUNC)(const WCHAR* Pool, BOOL* RebootRequired);
typedef BOOL(WINAPI* WINTUN_ENUM_ADAPTERS_FUNC)(const WCHAR* Pool, WINTUN_ENUM_CALLBACK Callback,
                                                LPARAM Param);
typedef void(WINAPI* WINTUN_FREE_ADAPTER_FUNC)(WINTUN_ADAPTER_HANDLE Adapter);
typedef void(WINAPI* WINTUN_GET_ADAPTER_LUID_FUNC)(WINTUN_ADAPTER_HANDLE Adapter, NET_LUID* Luid);
typedef BOOL(WINAPI* WINTUN_GET_ADAPTER_NAME_FUNC)(WINTUN_ADAPTER_HANDLE Adapter,
                                                   WCHAR Name[WINTUN_MAX_ADAPTER_NAME]);
typedef BOOL(WINAPI* WINTUN_SET_ADAPTER_NAME_FUNC)(WINTUN_ADAPTER_HANDLE Adapter, const WCHAR* Name);

/* The driver's version: major in bits 16-23, minor in bits 0-7. */
typedef DWORD(WINAPI* WINTUN_GET_RUNNING_DRIVER_VERSION_FUNC)(void);
typedef void(WINAPI* WINTUN_SET_LOGGER_FUNC)(WINTUN_LOGGER_CALLBACK NewLogger);

/* Sessions: rings of Capacity bytes (a power of two between the limits above). */
typedef WINTUN_SESSION_HANDLE(WINAPI* WINTUN_START_SESSION_FUNC)(WINTUN_ADAPTER_HANDLE Adapter,
                                                                 DWORD Capacity);
typedef void(WINAPI* WINTUN_END_SESSION_FUNC)(WINTUN_SESSION_HANDLE Session);
typedef HANDLE(WINAPI* WINTUN_GET_READ_WAIT_EVENT_FUNC)(WINTUN_SESSION_HANDLE Session);

/* Packets: NULL with ERROR_NO_MORE_ITEMS when the receive ring is empty. */
typedef BYTE*(WINAPI* WINTUN_RECEIVE_PACKET_FUNC)(WINTUN_SESSION_HANDLE Session, DWORD* PacketSize);
typedef void(WINAPI* WINTUN_RELEASE_RECEIVE_PACKET_FUNC)(WINTUN_SESSION_HANDLE Session, const BYTE* Packet);
typedef BYTE*(WINAPI* WINTUN_ALLOCATE_SEND_PACKET_FUNC)(WINTUN_SESSION_HANDLE Session, DWORD PacketSize);
typedef void(WINAPI* WINTUN_SEND_PACKET_FUNC)(WINTUN_SESSION_HANDLE Session, const BYTE* Packet);

#ifdef __cplusplus
}
#endif

#endif
