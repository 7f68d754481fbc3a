/*
 * Hands the command line to RunKorvelin and returns its exit code.
 */
#include "app/startup.h"

int main(int argc, char** argv) {
    return korvelin::RunKorvelin(argc, argv);
}
