// The process's descriptor table. Every connection holds a descriptor and its
// worker a few more; the server's own bounds (ten slots, a few refusals
// waiting) keep well below a desktop session's soft limit of 1024, and the
// hard limit gives headroom besides, as servers commonly take it.
#pragma once

// Raises the soft limit on open descriptors to the hard limit; at start,
// before the first connection. A failure leaves the limit as it was.
void RaiseDescriptorLimit();
