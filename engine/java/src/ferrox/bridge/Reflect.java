package ferrox.bridge;

import java.lang.reflect.Constructor;
import java.lang.reflect.Executable;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;

/**
 * Finds what the native bridge calls: a constructor or method by name whose
 * parameters take the given argument types, as Java's own overload choice
 * would for plain calls (exact, widening, boxing). The bridge caches the
 * answer, so this runs once per class, name and argument types.
 */
public final class Reflect {
  private Reflect() {}

  /**
   * Returns {executable, kinds}: kinds holds one letter per parameter, then
   * '>' and the return kind (Z B C S I J F D for primitives, V void, T
   * String, L any other object). Null when nothing fits.
   */
  public static Object[] resolve(Class<?> c, String name, Class<?>[] args, boolean wantStatic) {
    Executable found = null;
    if (name.equals("<init>")) {
      for (Constructor<?> k : c.getConstructors()) {
        if (fits(k.getParameterTypes(), args)) {
          found = k;
          break;
        }
      }
    } else {
      for (Method m : c.getMethods()) {
        if (m.getName().equals(name) && Modifier.isStatic(m.getModifiers()) == wantStatic
            && fits(m.getParameterTypes(), args)) {
          // Prefer the most specific of several that fit.
          if (found == null || fits(((Method) found).getParameterTypes(), m.getParameterTypes())) found = m;
        }
      }
    }
    if (found == null) return null;
    found.setAccessible(true);
    StringBuilder kinds = new StringBuilder();
    for (Class<?> p : found.getParameterTypes()) kinds.append(kind(p));
    kinds.append('>');
    kinds.append(found instanceof Method ? kind(((Method) found).getReturnType()) : 'L');
    return new Object[] {found, kinds.toString()};
  }

  /** The value of a static field, boxed; throws when there is none. */
  public static Object getStatic(Class<?> c, String name) throws ReflectiveOperationException {
    Field f = c.getField(name);
    if (!Modifier.isStatic(f.getModifiers())) throw new NoSuchFieldException(name + " is not static");
    return f.get(null);
  }

  static char kind(Class<?> t) {
    if (t == void.class) return 'V';
    if (t == boolean.class) return 'Z';
    if (t == byte.class) return 'B';
    if (t == char.class) return 'C';
    if (t == short.class) return 'S';
    if (t == int.class) return 'I';
    if (t == long.class) return 'J';
    if (t == float.class) return 'F';
    if (t == double.class) return 'D';
    if (t == String.class) return 'T';
    return 'L';
  }

  static boolean fits(Class<?>[] params, Class<?>[] args) {
    if (params.length != args.length) return false;
    for (int i = 0; i < params.length; ++i) {
      if (!fits(params[i], args[i])) return false;
    }
    return true;
  }

  static boolean fits(Class<?> param, Class<?> arg) {
    if (arg == null) return !param.isPrimitive();
    if (param == arg) return true;
    if (param.isPrimitive() && arg.isPrimitive()) return widens(arg, param);
    if (arg.isPrimitive()) return param.isAssignableFrom(box(arg));
    return !param.isPrimitive() && param.isAssignableFrom(arg);
  }

  static boolean widens(Class<?> from, Class<?> to) {
    if (from == int.class) return to == long.class || to == float.class || to == double.class;
    if (from == long.class) return to == float.class || to == double.class;
    if (from == float.class) return to == double.class;
    return false;
  }

  static Class<?> box(Class<?> p) {
    if (p == boolean.class) return Boolean.class;
    if (p == int.class) return Integer.class;
    if (p == long.class) return Long.class;
    if (p == float.class) return Float.class;
    if (p == double.class) return Double.class;
    return p;
  }
}
