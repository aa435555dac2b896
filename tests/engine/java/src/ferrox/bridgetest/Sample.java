package ferrox.bridgetest;

/** What the bridge tests call: constructors, overloads, statics, failures. */
public class Sample {
  public static String greeting = "你好 \uD83D\uDE00";
  public static int count = 7;
  public static Sample none = null;

  private final String name;

  public Sample(String name) {
    this.name = name;
  }

  public String name() {
    return name;
  }

  public long add(long a, long b) {
    return a + b;
  }

  public String join(Object a, Object b) {
    return String.valueOf(a) + b;
  }

  public String kind(int x) {
    return "int";
  }

  public String kind(String s) {
    return "string";
  }

  public String kind(Object o) {
    return "object";
  }

  public static int twice(int x) {
    return 2 * x;
  }

  public static int halve(int x) {
    return x / 2;
  }

  public static int add(int a, int b) {
    return a + b;
  }

  public static void fail() {
    throw new IllegalStateException("boom");
  }
}
