#include "app/korvelin.h"

int main(int argc, char** argv) {
    return korvelin::RunKorvelin(argc, argv);
}
