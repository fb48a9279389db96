// Vyx: examines the FidoNet packets waiting in the inbound directory.
#include "common/env.h"
#include "vyx/context.h"
#include "vyx/run/driver.h"

int main(int argc, char** argv) {
  vyx::PosixEnv env;
  vyx::Context cx(env);
  return vyx::run_vyx(cx, argc, argv);
}
