#pragma once

#include "platform/MNLoopbackHttp.h"

#include <QtGlobal>

// The Qt Network side of MNLoopbackHttp, in a module of its own
// (libmnemora-network.so): Qt Network and the libraries it pulls in are loaded
// only when the program first talks to its local service, after the window's
// first frame, not at every start. The program finds the module with
// MNResources::networkModule(); tests and benchmarks link it and install it
// with MNLoopbackHttp::setTransport(mnemoraLoopbackSend).
//
// Sends `request` to `address` (already checked by MNLoopbackHttp::url) on the
// calling thread, which must run an event loop, and calls `deliver` once, on that
// thread, with the reply.
extern "C" Q_DECL_EXPORT void mnemoraLoopbackSend(const MNHttpRequest &request, const QUrl &address,
                                                  MNLoopbackHttp::Deliver deliver);
