#pragma once

// A second reference to a socket that another thread is using, through which
// that thread can be woken from a blocking wait on the socket (a TLS handshake
// waiting for the peer, for example). Holding a duplicate, not the number the
// owner uses, keeps the number from being reused for something else while it
// is held. Sockets are held as ints, -1 meaning none.

// A duplicate of `socket`, or -1.
int duplicate_socket(int socket);

// Ends the receiving direction of the connection: a thread waiting to read it
// sees the end of the stream. Sending stays possible (a write to a socket shut
// for sending would raise SIGPIPE in the owner). Harmless on a socket that is
// not connected yet.
void shut_down_reading(int socket);

// Releases a duplicate.
void close_socket_duplicate(int socket);
