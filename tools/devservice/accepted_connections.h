#pragma once

namespace tessary::devservice {

// Makes every connection that this process accepted on `localPort` read an end of stream, so that
// a server thread waiting for a kept connection's next request gives the connection up at once
// instead of at the end of its keep-alive time. Answers on their way are still written.
void stopReadingAcceptedConnections(int localPort);

// Closes the connection that this process accepted on `localPort` from the client's `peerPort`,
// without a byte more: the client reads the end of the stream. The descriptor stays open on an
// empty device, so the server thread that serves the connection writes its answer into nothing
// (no SIGPIPE, no error) and then gives the connection up as at the client's end. Call it only
// from that server thread, which keeps the descriptor from being closed meanwhile. False when no
// such connection was found.
bool closeAcceptedConnection(int localPort, int peerPort);

}  // namespace tessary::devservice
