// The files the page offers: made when their link is followed, saved under their name,
// the console programs' own.

/// The type of the files: text, which a phone opens with any of its text viewers, but
/// no text/plain, to which the browsers add ".txt", and so not the console's names.
export const fileType = 'text/x-deriv-data';

/// Offers the text that make gives for download under name, made when the link is
/// followed; the address of the last one made is given back first.
export function offer(link, name, make) {
  link.addEventListener('click', () => {
    if (link.dataset.url) URL.revokeObjectURL(link.dataset.url);
    const url = URL.createObjectURL(new Blob([make()], { type: fileType }));
    link.dataset.url = url;
    link.href = url;
    link.download = name;
    link.type = fileType;
  });
}
