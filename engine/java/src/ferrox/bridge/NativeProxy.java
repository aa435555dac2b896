package ferrox.bridge;

import java.lang.ref.Cleaner;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;

/**
 * A Java interface implemented by a native object: every call of the
 * interface's methods goes to the native side with the method's name and
 * its arguments (boxed). The native object lives until the proxy is
 * collected.
 */
public final class NativeProxy implements InvocationHandler {
  private static final Cleaner CLEANER = Cleaner.create();
  private final long handle;

  private NativeProxy(long handle) {
    this.handle = handle;
  }

  public static Object make(Class<?> iface, long handle) {
    Object proxy = Proxy.newProxyInstance(iface.getClassLoader(), new Class<?>[] {iface}, new NativeProxy(handle));
    CLEANER.register(proxy, () -> release(handle));
    return proxy;
  }

  @Override
  public Object invoke(Object proxy, Method m, Object[] args) {
    if (m.getDeclaringClass() == Object.class) {
      switch (m.getName()) {
        case "hashCode": return System.identityHashCode(proxy);
        case "equals": return proxy == args[0];
        default: return "NativeProxy@" + handle;
      }
    }
    return invoke0(handle, m.getName(), args == null ? new Object[0] : args);
  }

  private static native Object invoke0(long handle, String method, Object[] args);

  private static native void release(long handle);
}
