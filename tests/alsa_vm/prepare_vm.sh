# Prepares the virtual machine of the sequencer test: a Debian kernel with the ALSA
# sequencer modules, and an initramfs with busybox, the programs under test and
# their shared libraries. Sourced by run_vm_test.sh.

# The modules to load, by name; their dependencies are found in the module files.
VM_MODULES="snd-seq-dummy snd-hrtimer"

# fetch_kernel CACHE_DIR: sets KERNEL_IMAGE and KERNEL_MODULES (the folder that holds
# kernel/sound/...). Uses a kernel cached by an earlier run; otherwise downloads
# Debian's current linux-image package (apt-get download: nothing is installed on
# the host) and unpacks the kernel and the sound modules. Returns 1 with a reason on
# stderr when no kernel can be had.
fetch_kernel() {
  local cache=$1 dir
  for dir in "$cache"/linux-image-*; do
    if [ -f "$dir/ready" ]; then
      _use_kernel_dir "$dir" && return 0
    fi
  done
  command -v apt-cache >/dev/null && command -v dpkg-deb >/dev/null || {
    echo "no kernel cached and no apt to download one" >&2
    return 1
  }
  local package
  package=$(_current_kernel_package)
  if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >&2 || true
    package=$(_current_kernel_package)
  fi
  if [ -z "$package" ]; then
    echo "cannot find Debian's current kernel package (apt-cache depends linux-image-amd64)" >&2
    return 1
  fi
  dir="$cache/$package"
  rm -rf "$dir" && mkdir -p "$dir/deb" || return 1
  if ! (cd "$dir/deb" && apt-get download -qq "$package" >&2); then
    if [ "$(id -u)" -eq 0 ]; then
      apt-get update -qq >&2 || true
      (cd "$dir/deb" && apt-get download -qq "$package" >&2) || return 1
    else
      echo "cannot download $package" >&2
      return 1
    fi
  fi
  # Debian 12 keeps modules in /lib/modules, later releases in /usr/lib/modules.
  dpkg-deb --fsys-tarfile "$dir"/deb/*.deb |
    tar -x -C "$dir" --wildcards '*boot/vmlinuz-*' '*modules/*/kernel/sound/*' || return 1
  rm -rf "$dir/deb"
  _use_kernel_dir "$dir" || return 1
  touch "$dir/ready"
}

_current_kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'
}

_use_kernel_dir() {
  KERNEL_IMAGE=$(find "$1" -path '*boot/vmlinuz-*' -type f | head -n 1)
  KERNEL_MODULES=$(find "$1" -type d -path '*modules/*/kernel' | head -n 1)
  [ -n "$KERNEL_IMAGE" ] && [ -n "$KERNEL_MODULES" ]
}

# _module_file NAME: the module's file under KERNEL_MODULES ("-" and "_" are one).
_module_file() {
  local pattern=${1//[-_]/[-_]}
  find "$KERNEL_MODULES" -name "$pattern.ko" -o -name "$pattern.ko.xz" -o -name "$pattern.ko.zst" | head -n 1
}

# _module_depends FILE: the names in the module's "depends=" field.
_module_depends() {
  local file=$1
  case $file in
    *.xz) xz -dc "$file" ;;
    *.zst) zstd -dc "$file" ;;
    *) cat "$file" ;;
  esac | tr '\0' '\n' | sed -n 's/^depends=//p' | tr ',' ' '
}

# _add_module NAME DEST ORDER_FILE: copies the module after its dependencies, each once,
# uncompressed (busybox insmod reads plain .ko files only).
_add_module() {
  local name=$1 dest=$2 order=$3 file dep
  grep -qx "$name" "$order" && return 0
  file=$(_module_file "$name")
  if [ -z "$file" ]; then
    echo "kernel module $name not found" >&2
    return 1
  fi
  for dep in $(_module_depends "$file"); do
    _add_module "$dep" "$dest" "$order" || return 1
  done
  case $file in
    *.xz) xz -dc "$file" >"$dest/$name.ko" ;;
    *.zst) zstd -dc "$file" >"$dest/$name.ko" ;;
    *) cp "$file" "$dest/$name.ko" ;;
  esac || return 1
  echo "$name" >>"$order"
}

# _add_program ROOT FILE TARGET: copies a program and every shared library that ldd
# lists (with the dynamic loader) to the same paths inside ROOT.
_add_program() {
  local root=$1 file=$2 target=$3 lib
  mkdir -p "$root$(dirname "$target")" && cp -L "$file" "$root$target" || return 1
  for lib in $(ldd "$file" 2>/dev/null | grep -o '/[^ ]*'); do
    [ -e "$root$lib" ] && continue
    mkdir -p "$root$(dirname "$lib")" && cp -L "$lib" "$root$lib" || return 1
  done
}

# build_initramfs WORK_DIR INIT_SCRIPT SONG_DIR PROGRAM:TARGET...: writes WORK_DIR/initramfs.cpio,
# with the files of SONG_DIR in /songs
# (uncompressed: unpacking costs little, decompressing under software emulation does).
build_initramfs() {
  local work=$1 init=$2 songs=$3
  shift 3
  local root="$work/root" d target busybox
  rm -rf "$root" && mkdir -p "$root" || return 1
  # The host's layout of /bin, /lib, ... (merged /usr: symbolic links into /usr).
  mkdir -p "$root"/{proc,sys,dev,tmp,etc,modules,usr/bin,usr/sbin,usr/lib,usr/share/alsa}
  for d in bin sbin lib lib64; do
    if [ -L "/$d" ]; then
      target=$(readlink "/$d")
      mkdir -p "$root/${target#/}" && ln -s "$target" "$root/$d"
    else
      mkdir -p "$root/$d"
    fi
  done
  busybox=$(command -v busybox) || {
    echo "busybox is missing" >&2
    return 1
  }
  cp "$busybox" "$root/bin/busybox" || return 1
  if ldd "$root/bin/busybox" >/dev/null 2>&1; then
    echo "busybox is not static (install busybox-static)" >&2
    return 1
  fi
  cp "$init" "$root/init" && chmod 755 "$root/init" || return 1
  cp -r "$songs" "$root/songs" || return 1
  # The sequencer library reads its configuration at open.
  cp /usr/share/alsa/alsa.conf "$root/usr/share/alsa/" || return 1

  : >"$root/modules/order"
  local m
  for m in $VM_MODULES; do
    _add_module "$m" "$root/modules" "$root/modules/order" || return 1
  done

  local program
  for program in "$@"; do
    _add_program "$root" "${program%%:*}" "${program#*:}" || return 1
  done
  (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$work/initramfs.cpio"
}
