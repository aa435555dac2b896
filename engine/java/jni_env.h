#pragma once
// The JNI environment of the calling thread (attached on first use), for
// code that calls JNI directly beside the bridge (benchmarks). Null when no
// JVM runs. Only in builds with Java.

#include <jni.h>

namespace engine::java {

JNIEnv* JniEnv();

}  // namespace engine::java
