// The files the page offers: made when their link is followed, saved under their name.

/// Offers the text that make gives for download under name, made when the link is
/// followed; the address of the last one made is given back first.
export function offer(link, name, make) {
  link.addEventListener('click', () => {
    if (link.dataset.url) URL.revokeObjectURL(link.dataset.url);
    const url = URL.createObjectURL(new Blob([make()], { type: 'application/octet-stream' }));
    link.dataset.url = url;
    link.href = url;
    link.download = name;
  });
}
