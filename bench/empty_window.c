/* The baseline for the window's start-up: a GLFW window of the same size
 * with an OpenGL context that clears and shows one frame, then waits for
 * events like the real one. With TESSARA_FIRST_FRAME set it prints, once the
 * first frame is shown, the CLOCK_REALTIME nanoseconds of that moment. */
#include <GLFW/glfw3.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(void) {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(900, 720, "Empty window", NULL, NULL);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    int first = 1;
    while (!glfwWindowShouldClose(window)) {
        glClearColor(0.04f, 0.05f, 0.07f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(window);
        if (first) {
            glFinish();
            first = 0;
            if (getenv("TESSARA_FIRST_FRAME")) {
                struct timespec now;
                clock_gettime(CLOCK_REALTIME, &now);
                fprintf(stderr, "first frame at %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
            }
        }
        glfwWaitEvents();
    }
    glfwTerminate();
    return 0;
}
