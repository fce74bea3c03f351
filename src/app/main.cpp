// The shipped program: no options; the built-in endpoints and the XDG data folder.
#include "app/run.h"

int main() { vesperly::run({}); }
